// Searching a phone folder through AdbService.search (output read as it
// comes, every line parsed into an entry) against running the same `find`
// through `adb shell` directly and reading its output to the end,
// alternately, REPEATS times each.
//   bench_phone_search ADB SERIAL FOLDER TEXT REPEATS
// Prints "ours_ms direct_ms" (medians); the number found goes to stderr.
#include "data/adb/adb_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <algorithm>
#include <cstdio>

using namespace tarnwick;

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QCoro::Task<qsizetype> consume(QCoro::AsyncGenerator<SearchBatch> batches)
{
    qsizetype found = 0;
    for (auto it = co_await batches.begin(); it != batches.end(); co_await ++it)
        found += (*it).found.size();
    co_return found;
}

double throughService(const AdbService &service, const QString &serial, const QString &folder, const QString &text,
                      qsizetype &found)
{
    QEventLoop loop;
    bool failed = false;
    QElapsedTimer timer;
    timer.start();
    auto run = [&]() -> QCoro::Task<void> {
        try {
            SearchLimits limits;
            limits.maxResults = 1000000;
            found = co_await consume(service.search(serial, folder, text, limits));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "search failed: %s\n", e.what());
            failed = true;
        }
        loop.quit();
    };
    auto task = run();
    loop.exec();
    return failed ? -1 : timer.nsecsElapsed() / 1e6;
}

double direct(const QString &adb, const QString &serial, const QString &folder, const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    QStringList arguments { QStringLiteral("-s"), serial, QStringLiteral("shell") };
    arguments += AdbService::searchCommand(folder, text, SearchLimits {}.maxDepth);
    process.start(adb, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    if (process.readAllStandardOutput().isEmpty())
        return -1;
    return timer.nsecsElapsed() / 1e6;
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

    QList<double> ours;
    QList<double> theirs;
    qsizetype found = 0;
    for (int i = 0; i < repeats; ++i) {
        // Alternate which goes first so that neither always meets a warmer cache.
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (i % 2 == 0);
            const double ms = oursNow ? throughService(service, serial, folder, text, found)
                                      : direct(adb, serial, folder, text);
            if (ms < 0)
                return 1;
            (oursNow ? ours : theirs).append(ms);
        }
    }
    std::fprintf(stderr, "found per search: %lld\n", static_cast<long long>(found));
    std::printf("%.1f %.1f\n", median(ours), median(theirs));
    return 0;
}
