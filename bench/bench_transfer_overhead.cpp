// Pulling one file (or, with "folder", one folder) through AdbService.pull
// (every record consumed, the copy checked against the listed size and moved
// into place) against running the same adb command directly, alternately, REPEATS
// times each.
//   bench_transfer_overhead ADB SERIAL DEVICE_PATH OUT_FOLDER REPEATS [folder]
// Prints "ours_ms direct_ms" (medians). Used by bench/transfer-overhead.sh and
// bench/transfer-many.sh.
#include "data/adb/adb_service.h"
#include "lib/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::bench;

namespace {

QCoro::Task<qsizetype> consume(QCoro::AsyncGenerator<TransferProgress> sequence)
{
    qsizetype records = 0;
    for (auto it = co_await sequence.begin(); it != sequence.end(); co_await ++it)
        ++records;
    co_return records;
}

// Runs the pull through the service in an event loop; -1 on failure.
double throughService(const AdbService &service, const QString &serial, const QString &devicePath,
    const QString &target, bool folder, qint64 listedSize, qsizetype &records)
{
    return timedInLoop("pull", [&]() -> QCoro::Task<void> {
        TransferOptions options;
        options.folder = folder;
        options.expectedSize = listedSize;
        records = co_await consume(service.pull(serial, devicePath, target, options));
    });
}

double direct(const QString &adb, const QString &serial, const QString &devicePath, const QString &target)
{
    // The same command the service runs: times kept.
    return directMs(
        adb, { QStringLiteral("-s"), serial, QStringLiteral("pull"), QStringLiteral("-a"), devicePath, target });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 6 && arguments.size() != 7) {
        std::fprintf(stderr, "usage: bench_transfer_overhead ADB SERIAL DEVICE_PATH OUT_FOLDER REPEATS [folder]\n");
        return 2;
    }
    const QString adb = arguments[1];
    const QString serial = arguments[2];
    const QString devicePath = arguments[3];
    const QString out = arguments[4];
    const int repeats = arguments[5].toInt();
    const bool folder = arguments.value(6) == QLatin1String("folder");
    const AdbService service(adb);
    const QString target = QDir(out).filePath(QStringLiteral("copy.bin"));

    // The size a pane's listing gives the transfer; taken before the clock runs.
    qint64 listedSize = -1;
    if (!folder) {
        QEventLoop loop;
        auto measure = [&]() -> QCoro::Task<void> {
            listedSize = co_await service.statSize(serial, devicePath);
            loop.quit();
        };
        auto task = measure();
        loop.exec();
    }

    qsizetype records = 0;
    const auto medians = alternatingMedians(
        repeats, [&] { return throughService(service, serial, devicePath, target, folder, listedSize, records); },
        [&] { return direct(adb, serial, devicePath, target); },
        [&] {
            if (folder)
                QDir(target).removeRecursively();
            else
                QFile::remove(target);
        });
    if (!medians)
        return 1;
    std::fprintf(stderr, "records per pull: %lld\n", static_cast<long long>(records));
    std::printf("%.1f %.1f\n", medians->first, medians->second);
    return 0;
}
