// Searching a phone folder through AdbService.search (output read as it
// comes, every line parsed into an entry) against running the same `find`
// through `adb shell` directly and reading its output to the end,
// alternately, REPEATS times each.
//   bench_phone_search ADB SERIAL FOLDER TEXT REPEATS
// Prints "ours_ms direct_ms" (medians); the number found goes to stderr.
#include "data/adb/adb_service.h"
#include "lib/bench_support.h"

#include <QCoreApplication>
#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::bench;

namespace {

QCoro::Task<qsizetype> consume(QCoro::AsyncGenerator<SearchBatch> batches)
{
    qsizetype found = 0;
    for (auto it = co_await batches.begin(); it != batches.end(); co_await ++it)
        found += (*it).found.size();
    co_return found;
}

double throughService(
    const AdbService &service, const QString &serial, const QString &folder, const QString &text, qsizetype &found)
{
    return timedInLoop("search", [&]() -> QCoro::Task<void> {
        SearchLimits limits;
        limits.maxResults = 1000000;
        found = co_await consume(service.search(serial, folder, text, limits));
    });
}

double direct(const QString &adb, const QString &serial, const QString &folder, const QString &text)
{
    QStringList arguments { QStringLiteral("-s"), serial, QStringLiteral("shell") };
    arguments += AdbService::searchCommand(folder, text, SearchLimits {}.maxDepth);
    QByteArray output;
    const double ms = directMs(adb, arguments, &output);
    return output.isEmpty() ? -1 : ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 6) {
        std::fprintf(stderr, "usage: bench_phone_search ADB SERIAL FOLDER TEXT REPEATS\n");
        return 2;
    }
    const QString adb = arguments[1];
    const QString serial = arguments[2];
    const QString folder = arguments[3];
    const QString text = arguments[4];
    const int repeats = arguments[5].toInt();
    const AdbService service(adb);

    qsizetype found = 0;
    const auto medians = alternatingMedians(
        repeats, [&] { return throughService(service, serial, folder, text, found); },
        [&] { return direct(adb, serial, folder, text); });
    if (!medians)
        return 1;
    std::fprintf(stderr, "found per search: %lld\n", static_cast<long long>(found));
    std::printf("%.1f %.1f\n", medians->first, medians->second);
    return 0;
}
