// The longest stall of the interface thread while the real main window opens
// a phone folder of 20,000 entries through the fake adb, against the same
// window opening an empty folder the same way (what the window costs without
// the rows); the two take turns at going first. A precise 1 ms timer on the
// interface thread notes the longest gap between its firings.
//   bench_ui_stall ENTRIES REPEATS
#include "app/app_setup.h"
#include "lib/bench_phone.h"
#include "lib/bench_support.h"
#include "lib/bench_window.h"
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
using namespace tarnwick::bench;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 20000;
    const int repeats = argc > 2 ? atoi(argv[2]) : 5;
    app::configureApplication();

    FakeAdb fake;
    const QString storage = addBenchPhone(fake);
    writeNumberedImages(storage + QStringLiteral("/Big"), count, [](int i) { return i % 7; });
    QDir().mkpath(storage + QStringLiteral("/Empty"));

    BrowserFixture graph;
    QQmlApplicationEngine engine;
    if (!startMainWindow(engine, graph))
        return 1;
    PaneController &pane = graph.device();
    StallMeter meter;
    // Each round opens the folder from the phone's root, as a click does;
    // from the second round on the cached listing shows first.
    const auto openFolder = [&](const QString &folder, int entries) -> double {
        QMetaObject::invokeMethod(&pane, "open", Q_ARG(QString, QStringLiteral("/sdcard/")));
        if (!spinUntil([&] { return !pane.loading() && pane.path() == QLatin1String("/sdcard/"); }, 30000))
            return -1;
        spinFor(200);
        meter.start();
        QMetaObject::invokeMethod(&pane, "open", Q_ARG(QString, folder));
        const bool loaded = spinUntil(
            [&] { return !pane.loading() && pane.path() == folder && pane.value().entries.size() == entries; }, 60000);
        spinFor(300); // the rows of the first screen are drawn
        const double stall = meter.stopMs();
        if (!loaded) {
            std::fprintf(stderr, "the folder did not load: %s, %d entries, loading %d, error %s\n",
                qPrintable(pane.path()), int(pane.value().entries.size()), int(pane.loading()),
                qPrintable(pane.error()));
            return -1;
        }
        return stall;
    };
    QList<double> stalls;
    QList<double> emptyStalls;
    for (int round = 0; round < repeats; ++round) {
        const bool emptyFirst = round % 2 == 1;
        const double empty = emptyFirst ? openFolder(QStringLiteral("/sdcard/Empty/"), 0) : 0;
        const double stall = openFolder(QStringLiteral("/sdcard/Big/"), count);
        const double emptyAfter = emptyFirst ? empty : openFolder(QStringLiteral("/sdcard/Empty/"), 0);
        if (stall < 0 || emptyAfter < 0)
            return 1;
        std::printf("round %d: longest stall %.1f ms; opening an empty folder %.1f ms\n", round + 1, stall, emptyAfter);
        stalls.append(stall);
        emptyStalls.append(emptyAfter);
    }
    std::printf("median_ms %.1f\nempty_median_ms %.1f\nworst_ms %.1f\n", median(stalls), median(emptyStalls),
        *std::max_element(stalls.begin(), stalls.end()));
    return 0;
}
