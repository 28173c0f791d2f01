#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QQmlEngine;
class QQmlApplicationEngine;

namespace tarnwick::state {
class Container;
}

namespace tarnwick::app {

inline const QString kWindowTitle = QStringLiteral("Android Tarnwick");

QUrl mainQmlUrl();
QUrl startupErrorQmlUrl();

// Application identity, locale and style; call before the first engine.
void configureApplication();

// Attaches the state graph to the engine (QML singletons find it there),
// makes the compiled-in QML modules importable, and makes the holders that
// only connect others (drag-out folders, the trash's view of the devices).
void prepareEngine(QQmlEngine &engine, state::Container &container);

// Before the window and the graph go: stops the work nothing awaits (the
// thumbnail reads) and calls `done` from the event loop once it has ended,
// two seconds at most, so no coroutine is left waiting on what never comes.
// It never waits itself: the caller's loop must keep running until `done`.
void windDown(state::Container &container, std::function<void()> done);

// Every QML file compiled into the application, as qrc URLs.
QStringList applicationQmlFiles();

// Compiles every QML file of the application; returns the errors and warnings.
QStringList compileAllQml(QQmlEngine &engine);

} // namespace tarnwick::app
