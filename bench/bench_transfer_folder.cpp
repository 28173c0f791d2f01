// A folder of many small files copied through the transfer controller, from
// the phone and back, over the fake adb, REPEATS rounds: the time of each
// direction against one direct adb run on the same folder (the two taking
// turns at going first), and the longest stall of the interface thread
// meanwhile (a precise 1 ms timer notes the longest gap between its firings).
//   bench_transfer_folder FILES REPEATS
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
    const int repeats = argc > 2 ? atoi(argv[2]) : 5;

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

    const QString phoneAlbum = storage + QStringLiteral("/back/Album");
    const QString directLocal = graph.home.path() + QStringLiteral("/direct");
    const QString directPhone = storage + QStringLiteral("/direct");
    QList<double> pulls;
    QList<double> pushes;
    QList<double> directPulls;
    QList<double> directPushes;
    double worstStall = 0;
    const auto directPull = [&] {
        return directMs(FakeAdb::executable(),
            { QStringLiteral("-s"), QStringLiteral("P1"), QStringLiteral("pull"), QStringLiteral("-a"),
                QStringLiteral("/sdcard/batch/Album"), directLocal });
    };
    const auto directPush = [&] {
        return directMs(FakeAdb::executable(),
            { QStringLiteral("-s"), QStringLiteral("P1"), QStringLiteral("push"), computer + QStringLiteral("/Album"),
                QStringLiteral("/sdcard/direct/") });
    };
    for (int round = 0; round < repeats; ++round) {
        const bool directFirst = round % 2 == 1;
        if (directFirst)
            directPulls.append(directPull());
        runTask(graph.device().navigate(QStringLiteral("/sdcard/batch/")), 600000);
        const auto [pullMs, pullStall]
            = timed(transfers.pullToComputer({ entryNamed(graph.device(), QStringLiteral("Album")) }));
        if (!directFirst)
            directPulls.append(directPull());
        if (directFirst)
            directPushes.append(directPush());
        runTask(graph.device().navigate(QStringLiteral("/sdcard/back/")), 60000);
        const auto [pushMs, pushStall]
            = timed(transfers.pushToDevice({ entryNamed(graph.computer(), QStringLiteral("Album")) }));
        if (!directFirst)
            directPushes.append(directPush());
        if (directPulls.last() < 0 || directPushes.last() < 0) {
            std::fprintf(stderr, "a direct adb run failed\n");
            return 1;
        }
        std::printf("round %d: pull %.0f ms (adb directly %.0f ms), push %.0f ms (adb directly %.0f ms), "
                    "longest stall %.1f ms\n",
            round + 1, pullMs, directPulls.last(), pushMs, directPushes.last(), std::max(pullStall, pushStall));
        pulls.append(pullMs);
        pushes.append(pushMs);
        worstStall = std::max({ worstStall, pullStall, pushStall });
        // The next round starts from the same folders.
        for (const QString &copy : { computer + QStringLiteral("/Album"), phoneAlbum, directLocal, directPhone })
            QDir(copy).removeRecursively();
        runTask(graph.computer().navigate(computer), 60000);
    }
    const double ours = median(pulls) + median(pushes);
    const double theirs = median(directPulls) + median(directPushes);
    std::printf("%d files, medians of %d: pull %.0f ms + push %.0f ms; adb directly %.0f ms + %.0f ms\n", count,
        repeats, median(pulls), median(pushes), median(directPulls), median(directPushes));
    std::printf("ratio %.3f\n", ours / theirs);
    std::printf("worst_ms %.1f\n", worstStall);
    return 0;
}
