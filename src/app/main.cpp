#include "app/app_setup.h"
#include "app/startup.h"
#include "core/errors/errors.h"
#include "core/state/container.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

using namespace tarnwick;

namespace {

struct Session {
    // The engine goes first: its singletons still refer to holders of the graph.
    std::unique_ptr<state::Container> container;
    QQmlApplicationEngine engine;
    QStringList qmlProblems;
    bool selfTest = false;
};

void showStartupError(Session &session, const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen")
        || QGuiApplication::platformName() == QLatin1String("minimal");
    if (session.selfTest || headless) {
        QCoreApplication::exit(1);
        return;
    }
    // Closing the window ends the application with a failure status.
    QObject::connect(&session.engine, &QQmlApplicationEngine::objectCreated, &session.engine,
                     [](QObject *object, const QUrl &) {
                         auto *window = qobject_cast<QQuickWindow *>(object);
                         if (!window) {
                             QCoreApplication::exit(1);
                             return;
                         }
                         QObject::connect(window, &QWindow::visibleChanged, qApp, [](bool visible) {
                             if (!visible)
                                 QCoreApplication::exit(1);
                         });
                     });
    session.engine.setInitialProperties({{QStringLiteral("message"), text}});
    session.engine.load(app::startupErrorQmlUrl());
}

QCoro::Task<void> start(Session &session)
{
    QString failure;
    try {
        session.container = co_await app::openStateContainer();
        app::prepareEngine(session.engine, *session.container);
        QObject::connect(&session.engine, &QQmlEngine::warnings, &session.engine,
                         [&session](const QList<QQmlError> &warnings) {
                             for (const QQmlError &warning : warnings)
                                 session.qmlProblems.append(warning.toString());
                         });
        session.engine.load(app::mainQmlUrl());
        if (session.engine.rootObjects().isEmpty())
            throw AppException(QStringLiteral("The main window could not be created"));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        showStartupError(session, failure);
        co_return;
    }
    if (session.selfTest) {
        session.qmlProblems += app::compileAllQml(session.engine);
        for (const QString &problem : std::as_const(session.qmlProblems))
            std::fprintf(stderr, "%s\n", qPrintable(problem));
        std::fprintf(stderr, "self-test: %lld QML files, %lld problems\n",
                     static_cast<long long>(app::applicationQmlFiles().size()),
                     static_cast<long long>(session.qmlProblems.size()));
        QCoreApplication::exit(session.qmlProblems.isEmpty() ? 0 : 1);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    app::configureApplication();
    QGuiApplication application(argc, argv);
    app::registerPlatformServices();

    Session session;
    session.selfTest = application.arguments().contains(QStringLiteral("--self-test"));
    QTimer::singleShot(0, &application, [&session] { start(session); });
    const int status = application.exec();
    return status;
}
