// A folder of many small files copied through the transfer controller, from
// the phone and back, over the fake adb: the time of each direction against
// one direct adb run on the same folder, and the longest stall of the
// interface thread meanwhile (a precise 1 ms timer notes the longest gap
// between its firings).
//   bench_transfer_folder FILES
#include "features/browser/transfers/transfer_controller.h"
#include "lib/bench_phone.h"
#include "lib/bench_support.h"
#include "support/browser_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace tarnwick::bench;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 50000;

    FakeAdb fake;
    const QString storage = addBenchPhone(fake);
    writeNumberedImages(storage + QStringLiteral("/batch/Album"), count, [](int i) { return 1024 + i % 4096; });
    QDir().mkpath(storage + QStringLiteral("/back"));

    BrowserFixture graph;
    const QString computer = graph.home.path() + QStringLiteral("/batch");
    QDir().mkpath(computer);
    if (!graph.settle(30000))
        return 1;
    runTask(graph.computer().navigate(computer), 60000);
    runTask(graph.device().navigate(QStringLiteral("/sdcard/batch/")), 600000);
    TransferController &transfers = graph.container.get<TransferController>();
    StallMeter meter;

    auto timed = [&](QCoro::Task<void> task) {
        QElapsedTimer timer;
        timer.start();
        meter.start();
        runTask(std::move(task), 3600000);
        const double stall = meter.stopMs();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const QString status = transfers.statusText();
        if (status != QStringLiteral("Done — 1 verified ✓")) {
            std::fprintf(stderr, "the copy did not check out: %s\n", qPrintable(status));
            std::exit(1);
        }
        return std::pair { ms, stall };
    };

    const auto [pullMs, pullStall]
        = timed(transfers.pullToComputer({ entryNamed(graph.device(), QStringLiteral("Album")) }));
    const double directPull = directMs(FakeAdb::executable(),
        { QStringLiteral("-s"), QStringLiteral("P1"), QStringLiteral("pull"), QStringLiteral("-a"),
            QStringLiteral("/sdcard/batch/Album"), graph.home.path() + QStringLiteral("/direct") });
    std::printf("pull of %d files: %.0f ms (adb directly %.0f ms), longest stall %.1f ms\n", count, pullMs, directPull,
        pullStall);

    runTask(graph.device().navigate(QStringLiteral("/sdcard/back/")), 60000);
    const auto [pushMs, pushStall]
        = timed(transfers.pushToDevice({ entryNamed(graph.computer(), QStringLiteral("Album")) }));
    const double directPush = directMs(FakeAdb::executable(),
        { QStringLiteral("-s"), QStringLiteral("P1"), QStringLiteral("push"), computer + QStringLiteral("/Album"),
            QStringLiteral("/sdcard/direct/") });
    std::printf("push of %d files: %.0f ms (adb directly %.0f ms), longest stall %.1f ms\n", count, pushMs, directPush,
        pushStall);
    std::printf("ratio %.3f\n", (pullMs + pushMs) / (directPull + directPush));
    std::printf("worst_ms %.1f\n", std::max(pullStall, pushStall));
    return 0;
}
