#pragma once

#include "app/app_setup.h"
#include "support/browser_fixture.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>

namespace tarnwick::bench {

// The real main window over the fixture's graph, settled; none (and a word on
// standard error) when it did not start.
inline QQuickWindow *startMainWindow(QQmlApplicationEngine &engine, test::BrowserFixture &graph)
{
    app::prepareEngine(engine, graph.container);
    engine.load(app::mainQmlUrl());
    if (engine.rootObjects().isEmpty() || !graph.settle(30000)) {
        std::fprintf(stderr, "the window did not start\n");
        return nullptr;
    }
    return qobject_cast<QQuickWindow *>(engine.rootObjects().first());
}

} // namespace tarnwick::bench
