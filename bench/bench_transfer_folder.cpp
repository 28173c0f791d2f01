// A folder of many small files copied through the transfer controller, from
// the phone and back, over the fake adb: the time of each direction against
// one direct adb run on the same folder, and the longest stall of the
// interface thread meanwhile (a precise 1 ms timer notes the longest gap
// between its firings).
//   bench_transfer_folder FILES
#include "features/browser/transfer_controller.h"
#include "support/browser_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stopMs()
    {
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

double directMs(const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(FakeAdb::executable(), arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 50000;

    FakeAdb fake;
    fake.addPhone({QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {}});
    const QString storage = fake.storage(QStringLiteral("P1"));
    for (int i = 0; i < count; ++i)
        writeFile(storage + QStringLiteral("/batch/Album/IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0')),
                  QByteArray(1024 + i % 4096, 'x'));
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
        return std::pair{ms, stall};
    };

    const auto [pullMs, pullStall] = timed(transfers.pullToComputer({entryNamed(graph.device(), QStringLiteral("Album"))}));
    const double directPull = directMs({QStringLiteral("-s"), QStringLiteral("P1"), QStringLiteral("pull"),
                                        QStringLiteral("-a"), QStringLiteral("/sdcard/batch/Album"),
                                        graph.home.path() + QStringLiteral("/direct")});
    std::printf("pull of %d files: %.0f ms (adb directly %.0f ms), longest stall %.1f ms\n", count, pullMs, directPull,
                pullStall);

    runTask(graph.device().navigate(QStringLiteral("/sdcard/back/")), 60000);
    const auto [pushMs, pushStall] = timed(transfers.pushToDevice({entryNamed(graph.computer(), QStringLiteral("Album"))}));
    const double directPush = directMs({QStringLiteral("-s"), QStringLiteral("P1"), QStringLiteral("push"),
                                        computer + QStringLiteral("/Album"), QStringLiteral("/sdcard/direct/")});
    std::printf("push of %d files: %.0f ms (adb directly %.0f ms), longest stall %.1f ms\n", count, pushMs, directPush,
                pushStall);
    std::printf("ratio %.3f\n", (pullMs + pushMs) / (directPull + directPush));
    std::printf("worst_ms %.1f\n", std::max(pullStall, pushStall));
    return 0;
}
