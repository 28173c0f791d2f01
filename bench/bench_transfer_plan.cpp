// A folder of many small files copied from the phone a second time, when the
// computer already holds all of it, against its first copy: the second finds
// every file already there and moves no byte. Over the fake adb, through the
// transfer controller; also the longest stall of the interface thread while
// the second copy plans. With the real adb client through the emulated phone,
// as the transfer benchmarks run, or over the fake adb ("fake").
//   bench_transfer_plan FILES RUNS [real|fake]
#include "features/browser/transfers/transfer_controller.h"
#include "lib/bench_phone.h"
#include "lib/bench_support.h"
#include "support/adb_backends.h"
#include "support/browser_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <algorithm>
#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace tarnwick::bench;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 20000;
    const int runs = std::max(1, argc > 2 ? atoi(argv[2]) : 3);

    const QString backendName = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("real");

    QString why;
    const std::unique_ptr<AdbBackend> backend = AdbBackend::make(backendName, &why);
    if (!backend) {
        std::fprintf(stderr, "no %s adb here: %s\n", qPrintable(backendName), qPrintable(why));
        return 1;
    }
    const QString serial = backend->addPhone({ kBenchPhone, QStringLiteral("Pixel"), QStringLiteral("H1") });
    writeNumberedImages(
        backend->storage(serial) + QStringLiteral("/batch/Album"), count, [](int i) { return 1024 + i % 4096; });

    BrowserFixture graph(backend->adbPath());
    const QString computer = graph.home.path() + QStringLiteral("/batch");
    QDir().mkpath(computer);
    if (!graph.settle(30000))
        return 1;
    runTask(graph.computer().navigate(computer), 60000);
    runTask(graph.device().navigate(QStringLiteral("/sdcard/batch/")), 600000);
    TransferController &transfers = graph.container.get<TransferController>();
    StallMeter meter;

    auto timed = [&](const QString &expected, double *stall) {
        QElapsedTimer timer;
        timer.start();
        meter.start();
        runTask(transfers.pullToComputer({ entryNamed(graph.device(), QStringLiteral("Album")) }), 3600000);
        const double longest = meter.stopMs();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const QString status = transfers.statusText();
        if (status != expected) {
            std::fprintf(stderr, "unexpected end: %s (wanted %s)\n", qPrintable(status), qPrintable(expected));
            std::exit(1);
        }
        if (stall)
            *stall = std::max(*stall, longest);
        return ms;
    };

    const QString there = QStringLiteral("Done — %1 already there").arg(QLocale(QLocale::English).toString(count));
    QList<double> firsts;
    QList<double> seconds;
    double worst = 0;
    for (int run = 0; run < runs; ++run) {
        QDir(computer + QStringLiteral("/Album")).removeRecursively();
        firsts << timed(QStringLiteral("Done — 1 verified ✓"), nullptr);
        seconds << timed(there, &worst);
    }
    std::printf("%d files, median of %d: first copy %.0f ms, second copy %.0f ms, longest stall of a second %.1f ms\n",
        count, runs, median(firsts), median(seconds), worst);
    std::printf("ratio %.4f\n", median(seconds) / median(firsts));
    return 0;
}
