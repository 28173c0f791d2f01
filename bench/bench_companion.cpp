// Drives WirelessClient against a companion server for the companion-*
// benchmarks (bench/companion-*.sh): one transfer per run, so that its wall
// time can be set against curl's on the same server.
//
//   bench_companion download BASE_URL REMOTE_FILE LOCAL_DIR
//   bench_companion upload   BASE_URL LOCAL_FILE REMOTE_DIR
//   bench_companion folder   BASE_URL REMOTE_DIR LOCAL_DIR
//   bench_companion memory   BASE_URL REMOTE_FILE REMOTE_DIR LOCAL_DIR LOCAL_FILE
//
// The PIN comes from the environment (COMPANION_PIN), never the command line.
// "memory" runs a download, an upload and a folder download and prints the
// growth of the peak resident set over a warmed-up client, in MB.
#include "data/wireless/wireless_client.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

using namespace tarnwick;

namespace {

double peakResidentMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
    return static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);
#else
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
#endif
}

QCoro::Task<int> run(QStringList args)
{
    const QString mode = args.value(1);
    WirelessClient client(args.value(2), qEnvironmentVariable("COMPANION_PIN"));
    if (mode == QLatin1String("download")) {
        co_await client.download(args.value(3), args.value(4));
    } else if (mode == QLatin1String("upload")) {
        co_await client.upload(args.value(3), args.value(4));
    } else if (mode == QLatin1String("folder")) {
        co_await client.downloadDir(args.value(3), args.value(4));
    } else if (mode == QLatin1String("memory")) {
        const QString remoteFile = args.value(3);
        const QString remoteDir = args.value(4);
        const QString localDir = args.value(5);
        const QString localFile = args.value(6);
        // Warm up: the network stack, its thread and the first connection.
        co_await client.ping();
        co_await client.list(remoteDir);
        const double base = peakResidentMb();
        co_await client.download(remoteFile, localDir);
        const double afterDownload = peakResidentMb();
        co_await client.upload(localFile, remoteDir);
        const double afterUpload = peakResidentMb();
        co_await client.downloadDir(remoteDir, localDir);
        const double afterFolder = peakResidentMb();
        std::printf("base_mb=%.1f download_mb=%.1f upload_mb=%.1f folder_mb=%.1f growth_mb=%.1f\n", base,
            afterDownload - base, afterUpload - base, afterFolder - base, afterFolder - base);
    } else {
        std::fprintf(stderr, "usage: see the comment at the top of bench_companion.cpp\n");
        co_return 2;
    }
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 1;
    QTimer::singleShot(0, [&] {
        [](QStringList args, int *out) -> QCoro::Task<void> {
            try {
                *out = co_await run(args);
            } catch (const std::exception &error) {
                std::fprintf(stderr, "%s\n", qPrintable(errorText(error)));
                *out = 1;
            }
            QCoreApplication::quit();
        }(QCoreApplication::arguments(), &status);
    });
    app.exec();
    return status;
}
