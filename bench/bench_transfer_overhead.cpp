// Pulling one file (or, with "folder", one folder) through AdbService.pull
// (every record consumed, the copy checked against the listed size and moved
// into place) against running the same adb command directly, alternately, REPEATS
// times each.
//   bench_transfer_overhead ADB SERIAL DEVICE_PATH OUT_FOLDER REPEATS [folder]
// Prints "ours_ms direct_ms" (medians). Used by bench/transfer-overhead.sh and
// bench/transfer-many.sh.
#include "data/adb/adb_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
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
    QEventLoop loop;
    bool failed = false;
    QElapsedTimer timer;
    timer.start();
    auto run = [&]() -> QCoro::Task<void> {
        try {
            TransferOptions options;
            options.folder = folder;
            options.expectedSize = listedSize;
            records = co_await consume(service.pull(serial, devicePath, target, options));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "pull failed: %s\n", e.what());
            failed = true;
        }
        loop.quit();
    };
    auto task = run();
    loop.exec();
    return failed ? -1 : timer.nsecsElapsed() / 1e6;
}

double direct(const QString &adb, const QString &serial, const QString &devicePath, const QString &target)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The same command the service runs: times kept.
    process.start(adb, { QStringLiteral("-s"), serial, QStringLiteral("pull"), QStringLiteral("-a"), devicePath, target });
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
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

    QList<double> ours;
    QList<double> theirs;
    qsizetype records = 0;
    for (int i = 0; i < repeats; ++i) {
        // Alternate which goes first so that neither always meets a warmer cache.
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (i % 2 == 0);
            const double ms = oursNow ? throughService(service, serial, devicePath, target, folder, listedSize, records)
                                      : direct(adb, serial, devicePath, target);
            if (ms < 0)
                return 1;
            (oursNow ? ours : theirs).append(ms);
            if (folder)
                QDir(target).removeRecursively();
            else
                QFile::remove(target);
        }
    }
    std::fprintf(stderr, "records per pull: %lld\n", static_cast<long long>(records));
    std::printf("%.1f %.1f\n", median(ours), median(theirs));
    return 0;
}
