#include "app/app_setup.h"
#include "app/startup.h"
#include "core/errors/errors.h"
#include "core/logging/log_categories.h"
#include "core/logging/log_file.h"
#include "core/state/container.h"
#include "core/version/version.h"

#include <QCommandLineParser>
#include <QCoroTask>
#include <QGuiApplication>
#include <QIcon>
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
    QObject::connect(
        &session.engine, &QQmlApplicationEngine::objectCreated, &session.engine, [](QObject *object, const QUrl &) {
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
    session.engine.setInitialProperties({ { QStringLiteral("message"), text } });
    session.engine.load(app::startupErrorQmlUrl());
}

QCoro::Task<void> start(Session &session)
{
    QString failure;
    try {
        session.container = co_await app::openStateContainer();
        app::prepareEngine(session.engine, *session.container);
        QObject::connect(
            &session.engine, &QQmlEngine::warnings, &session.engine, [&session](const QList<QQmlError> &warnings) {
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

struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption version { { QStringLiteral("v"), QStringLiteral("version") },
        QStringLiteral("Prints the version and build number and exits.") };
    QCommandLineOption verbose { QStringLiteral("verbose"),
        QStringLiteral("Logs adb calls, companion requests, transfers and database use, "
                       "to the console and to the log file.") };
    QCommandLineOption selfTest { QStringLiteral("self-test"),
        QStringLiteral("Loads every QML file of the application and exits, with a "
                       "failure status on any QML error or warning.") };

    CommandLine()
    {
        parser.setApplicationDescription(
            QStringLiteral("Copies and moves files between this computer and Android phones."));
        parser.addHelpOption();
        parser.addOptions({ version, verbose, selfTest });
    }
};

// --help and --version are answered without starting the GUI, so they work
// where there is no display.
bool asksForInformationOnly(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-h" || argument == "--help" || argument == "-?" || argument == "--help-all" || argument == "-v"
            || argument == "--version")
            return true;
    }
    return false;
}

int printInformation(CommandLine &commandLine, QCoreApplication &application)
{
    commandLine.parser.process(application); // handles --help itself
    if (commandLine.parser.isSet(commandLine.version))
        std::printf("%s %s (build %s)\n", qPrintable(QCoreApplication::applicationName()), TARNWICK_VERSION_STRING,
            TARNWICK_BUILD_STRING);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    app::configureApplication();
    CommandLine commandLine;
    if (asksForInformationOnly(argc, argv)) {
        QCoreApplication application(argc, argv);
        return printInformation(commandLine, application);
    }

    // The console stays quiet unless asked for output; the log file keeps
    // whatever passes the filter, from the toolkit's start on.
    const bool rulesGiven = qEnvironmentVariableIsSet("QT_LOGGING_RULES");
    LogFile::install(LogFile::defaultFolder(), rulesGiven);
    QGuiApplication application(argc, argv);
    commandLine.parser.process(application);
    if (commandLine.parser.isSet(commandLine.verbose)) {
        QLoggingCategory::setFilterRules(QString::fromLatin1(kVerboseLoggingRules));
        LogFile::install(LogFile::defaultFolder(), true);
    }
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/android-tarnwick.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("android-tarnwick"));
    app::registerPlatformServices();

    Session session;
    session.selfTest = commandLine.parser.isSet(commandLine.selfTest);
    QTimer::singleShot(0, &application, [&session] { start(session); });
    // The last window closing winds the work down on the running loop first.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application, [&session] {
        if (!session.container) {
            QCoreApplication::quit();
            return;
        }
        app::windDown(*session.container, [] { QCoreApplication::quit(); });
    });
    return application.exec();
}
