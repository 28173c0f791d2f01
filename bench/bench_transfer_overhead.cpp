// Moving one file or folder through AdbService.pull / AdbService.push (every
// record consumed, the copy checked and moved into place) against running
// adb's own pull or push of it directly, alternately, REPEATS times each.
//   bench_transfer_overhead ADB SERIAL DIRECTION PHONE_PATH LOCAL_PATH PHONE_COPY REPEATS [folder]
// DIRECTION: "pull" copies PHONE_PATH to LOCAL_PATH/copy; "push" copies
// LOCAL_PATH to PHONE_PATH (a phone path that does not exist yet); "both"
// pulls PHONE_PATH to LOCAL_PATH/copy and pushes that copy back to
// PHONE_PATH-back. PHONE_COPY: where the phone's copies are on this
// computer (the emulated phone's folder), removed between runs.
// Prints "ours_ms direct_ms" (medians). Used by bench/transfer-*.sh.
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

void removePath(const QString &path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 8 && arguments.size() != 9) {
        std::fprintf(stderr,
            "usage: bench_transfer_overhead ADB SERIAL pull|push|both PHONE_PATH LOCAL_PATH PHONE_COPY REPEATS "
            "[folder]\n");
        return 2;
    }
    const QString adb = arguments[1];
    const QString serial = arguments[2];
    const QString direction = arguments[3];
    const QString phonePath = arguments[4];
    const QString localPath = arguments[5];
    const QString phoneCopy = arguments[6];
    const int repeats = arguments[7].toInt();
    const bool folder = arguments.value(8) == QLatin1String("folder");
    const bool pulls = direction != QLatin1String("push");
    const bool pushes = direction != QLatin1String("pull");
    const AdbService service(adb);
    const QString pulled = QDir(localPath).filePath(QStringLiteral("copy"));
    const QString pushSource = pulls ? pulled : localPath;
    const QString pushTarget = pulls ? phonePath + QStringLiteral("-back") : phonePath;

    // The size a pane's listing gives the transfer; taken before the clock runs.
    qint64 listedSize = -1;
    if (!folder) {
        if (pulls) {
            QEventLoop loop;
            auto measure = [&]() -> QCoro::Task<void> {
                listedSize = co_await service.statSize(serial, phonePath);
                loop.quit();
            };
            auto task = measure();
            loop.exec();
        } else {
            listedSize = QFileInfo(localPath).size();
        }
    }

    qsizetype records = 0;
    const auto ours = [&] {
        return timedInLoop("transfer", [&]() -> QCoro::Task<void> {
            TransferOptions options;
            options.folder = folder;
            options.expectedSize = listedSize;
            if (pulls)
                records = co_await consume(service.pull(serial, phonePath, pulled, options));
            if (pushes)
                records += co_await consume(service.push(serial, pushSource, pushTarget, options));
        });
    };
    const auto direct = [&] {
        // The commands the service would run in one go: times kept.
        double ms = 0;
        if (pulls) {
            ms = directMs(
                adb, { QStringLiteral("-s"), serial, QStringLiteral("pull"), QStringLiteral("-a"), phonePath, pulled });
            if (ms < 0)
                return ms;
        }
        if (pushes) {
            const double pushMs
                = directMs(adb, { QStringLiteral("-s"), serial, QStringLiteral("push"), pushSource, pushTarget });
            ms = pushMs < 0 ? pushMs : ms + pushMs;
        }
        return ms;
    };
    const auto medians = alternatingMedians(repeats, ours, direct, [&] {
        if (pulls)
            removePath(pulled);
        if (pushes)
            removePath(phoneCopy);
    });
    if (!medians)
        return 1;
    std::fprintf(stderr, "records per run: %lld\n", static_cast<long long>(records));
    std::printf("%.1f %.1f\n", medians->first, medians->second);
    return 0;
}
