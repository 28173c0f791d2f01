// The longest stall of the interface thread while the real main window opens
// a phone folder of 20,000 entries through the fake adb. A precise 1 ms timer
// on the interface thread notes the longest gap between its firings.
//   bench_ui_stall ENTRIES REPEATS
#include "app/app_setup.h"
#include "support/browser_fixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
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

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 20000;
    const int repeats = argc > 2 ? atoi(argv[2]) : 5;
    app::configureApplication();

    FakeAdb fake;
    fake.addPhone({QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {}});
    const QString storage = fake.storage(QStringLiteral("P1"));
    for (int i = 0; i < count; ++i)
        writeFile(storage + QStringLiteral("/Big/IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0')), QByteArray(i % 7, 'x'));

    BrowserFixture graph;
    QQmlApplicationEngine engine;
    app::prepareEngine(engine, graph.container);
    engine.load(app::mainQmlUrl());
    if (engine.rootObjects().isEmpty() || !graph.settle(30000)) {
        std::fprintf(stderr, "the window did not start\n");
        return 1;
    }
    PaneController &pane = graph.device();
    StallMeter meter;
    QList<double> stalls;
    // Each round opens the folder from the phone's root, as a click does;
    // from the second round on the cached listing shows first.
    for (int round = 0; round < repeats; ++round) {
        QMetaObject::invokeMethod(&pane, "open", Q_ARG(QString, QStringLiteral("/sdcard/")));
        if (!spinUntil([&] { return !pane.loading() && pane.path() == QLatin1String("/sdcard/"); }, 30000))
            return 1;
        spinFor(200);
        meter.start();
        QMetaObject::invokeMethod(&pane, "open", Q_ARG(QString, QStringLiteral("/sdcard/Big/")));
        const bool loaded = spinUntil(
            [&] { return !pane.loading() && pane.value().entries.size() == count; }, 60000);
        spinFor(300); // the rows of the first screen are drawn
        const double stall = meter.stopMs();
        if (!loaded) {
            std::fprintf(stderr, "the folder did not load: %s, %d entries, loading %d, error %s\n",
                         qPrintable(pane.path()), int(pane.value().entries.size()), int(pane.loading()),
                         qPrintable(pane.error()));
            return 1;
        }
        std::printf("round %d: longest stall %.1f ms\n", round + 1, stall);
        stalls.append(stall);
    }
    std::printf("worst_ms %.1f\n", *std::max_element(stalls.begin(), stalls.end()));
    return 0;
}
