#include "core/errors/errors.h"
#include "data/settings/settings_service.h"
#include "features/devices/device_list.h"
#include "features/settings/settings_screen_controller.h"
#include "features/shell/message_bar.h"
#include "features/shell/platform_tools_controller.h"
#include "features/shell/shell_providers.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// A state graph over a settings file in a temporary home, with no adb on PATH.
struct Graph {
    explicit Graph(std::optional<QString> adbPath = std::nullopt)
        : noPath("PATH", QFile::encodeName(home.path() + QStringLiteral("/empty-bin")))
    {
        auto store = std::make_unique<QSettings>(home.path() + QStringLiteral("/prefs.ini"), QSettings::IniFormat);
        if (adbPath)
            store->setValue(QStringLiteral("adb_path"), *adbPath);
        settings = std::make_shared<SettingsService>(std::move(store));
        provideStartupServices(container, settings, nullptr, nullptr);
    }

    QString support() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

    TempHome home;
    EnvGuard noPath;
    std::shared_ptr<SettingsService> settings;
    state::Container container;
};

QString writeScript(const QString &path, const QByteArray &content, bool executable)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    file.close();
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        mode |= QFile::ExeOwner;
    file.setPermissions(mode);
    return path;
}

} // namespace

class SettingsScreenTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void versionLine()
    {
        QCOMPARE(SettingsScreenController::versionLineFor(QString()), QStringLiteral("Android Tarnwick"));
        QCOMPARE(SettingsScreenController::versionLineFor(QStringLiteral("v1.2.0 (57)")),
            QStringLiteral("Android Tarnwick · v1.2.0 (57)"));
        Graph graph;
        SettingsScreenController page(graph.container.get<AdbPathController>(),
            graph.container.get<AdbServiceProvider>(), graph.container.get<PlatformToolsController>());
        QVERIFY(page.version().startsWith(QLatin1Char('v')));
        QVERIFY(page.versionLine().startsWith(QStringLiteral("Android Tarnwick · v")));
    }

    // Off at first; once ticked it is stored and a later visit of the page shows it ticked.
    void checkCopiesIsKept()
    {
        Graph graph;
        auto &settings = graph.container.get<SettingsServiceProvider>();
        {
            SettingsScreenController page(graph.container.get<AdbPathController>(),
                graph.container.get<AdbServiceProvider>(), graph.container.get<PlatformToolsController>(), &settings);
            QVERIFY(!page.checkCopies());
            QSignalSpy changed(&page, &SettingsScreenController::checkCopiesChanged);
            page.setCheckCopies(true);
            QCOMPARE(changed.count(), 1);
        }
        QVERIFY(spinUntil([&] {
            return QSettings(graph.home.path() + QStringLiteral("/prefs.ini"), QSettings::IniFormat)
                       .value(QStringLiteral("check_copies_by_content"))
                == QStringLiteral("true");
        }));
        SettingsScreenController again(graph.container.get<AdbPathController>(),
            graph.container.get<AdbServiceProvider>(), graph.container.get<PlatformToolsController>(), &settings);
        QVERIFY(again.checkCopies());
    }

    void savePath_data()
    {
        QTest::addColumn<QString>("typed"); // "{fake}" and "{home}" are filled in
        QTest::addColumn<QString>("stored"); // "" for none
        QTest::addColumn<QString>("message");
        QTest::newRow("the fake adb") << QStringLiteral("  {fake}  ") << QStringLiteral("{fake}")
                                      << QStringLiteral("Saved. adb path updated.");
        QTest::newRow("blank detects again")
            << QStringLiteral("   ") << QString() << QStringLiteral("Saved. adb path updated.");
        QTest::newRow("no such file") << QStringLiteral("{home}/nowhere/adb") << QStringLiteral("{home}/nowhere/adb")
                                      << QStringLiteral("Saved. adb path updated.\nIt will not work: there is no file "
                                                        "at {home}/nowhere/adb.");
        QTest::newRow("a folder") << QStringLiteral("{home}") << QStringLiteral("{home}")
                                  << QStringLiteral("Saved. adb path updated.\nIt will not work: {home} is a folder, "
                                                    "not the adb program.");
        QTest::newRow("cannot run") << QStringLiteral("{home}/tools/adb") << QStringLiteral("{home}/tools/adb")
                                    << QStringLiteral("Saved. adb path updated.\nIt will not work: \"adb version\" did "
                                                      "not run: ");
        QTest::newRow("says nothing") << QStringLiteral("{home}/mute/adb") << QStringLiteral("{home}/mute/adb")
                                      << QStringLiteral("Saved. adb path updated.\nIt will not work: \"adb version\" "
                                                        "did not run: AdbException: adb version failed: broken");
    }

    // The message, the stored path, and the adb the next device list runs.
    void savePath()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        FakeAdb fake;
        Graph graph;
        writeScript(graph.home.path() + QStringLiteral("/tools/adb"), "not a program", false);
        writeScript(graph.home.path() + QStringLiteral("/mute/adb"), "#!/bin/sh\necho broken >&2\nexit 3\n", true);
        const auto fill = [&](QString text) {
            return text.replace(QStringLiteral("{fake}"), FakeAdb::executable())
                .replace(QStringLiteral("{home}"), graph.home.path());
        };
        SettingsScreenController page(graph.container.get<AdbPathController>(),
            graph.container.get<AdbServiceProvider>(), graph.container.get<PlatformToolsController>());
        page.setPathField(fill(typed));
        runTask(page.save());

        QVERIFY2(page.message().startsWith(fill(message)), qPrintable(page.message()));
        const std::optional<QString> expected = stored.isEmpty() ? std::nullopt : std::optional(fill(stored));
        QCOMPARE(graph.settings->adbPath(), expected);
        QCOMPARE(page.currentPath(), expected.value_or(QStringLiteral("adb")));

        DevicesController &devices = graph.container.get<DevicesController>();
        QVERIFY(spinUntil([&] { return !devices.value().loading; }));
        const bool viaFake = expected == FakeAdb::executable();
        QCOMPARE(fake.log().contains(QStringList { QStringLiteral("devices"), QStringLiteral("-l") }), viaFake);
        if (viaFake)
            QVERIFY(spinUntil(
                [&] { return page.currentVersion() == QStringLiteral("Android Debug Bridge version 1.0.41"); }));
    }

    void autoDetectEmptiesTheFieldAndUsesTheDetectedPath()
    {
        Graph graph(FakeAdb::executable());
        SettingsScreenController page(graph.container.get<AdbPathController>(),
            graph.container.get<AdbServiceProvider>(), graph.container.get<PlatformToolsController>());
        QCOMPARE(page.pathField(), FakeAdb::executable());
        QCOMPARE(page.currentPath(), FakeAdb::executable());

        const QString sdk = graph.home.path() + QStringLiteral("/Android/Sdk/platform-tools/adb");
        writeScript(sdk, "#!/bin/sh\necho 'Android Debug Bridge version 9.9'\n", true);
        runTask(page.useAutoDetect());
        QCOMPARE(page.message(), QStringLiteral("Reverted to auto-detected adb."));
        QCOMPARE(page.pathField(), QString());
        QVERIFY(!graph.settings->adbPath());
        QCOMPARE(page.currentPath(), sdk);
        QVERIFY(spinUntil([&] { return page.currentVersion() == QStringLiteral("Android Debug Bridge version 9.9"); }));
    }

    void installMakesTheDownloadedAdbTheOneInUse()
    {
        HttpServer server;
        server.set("/tools.zip", { 200, makeZip(toolsArchive("v1", QStringLiteral("x.so"))), false, {} });
        Graph graph;
        runTask(graph.settings->setPlatformToolsUrl(server.url("/tools.zip").toString()));
        SettingsScreenController page(graph.container.get<AdbPathController>(),
            graph.container.get<AdbServiceProvider>(), graph.container.get<PlatformToolsController>());
        QList<double> seen;
        QList<bool> installingSeen;
        connect(&page, &SettingsScreenController::installChanged, &page, [&] {
            installingSeen << page.installing();
            if (page.installing())
                seen << page.progress();
        });
        QStringList messages;
        connect(&page, &SettingsScreenController::messageChanged, &page, [&] { messages << page.message(); });

        runTask(page.install(), 20000);
        const QString adb = graph.support() + QStringLiteral("/platform-tools/adb");
        QCOMPARE(messages,
            (QStringList { QStringLiteral("Downloading Android Platform Tools…"),
                QStringLiteral("Installed. adb is ready at:\n") + adb }));
        QCOMPARE(page.pathField(), adb);
        QCOMPARE(page.currentPath(), adb);
        QCOMPARE(graph.settings->adbPath(), std::optional(adb));
        QVERIFY(!page.installing());
        QVERIFY(installingSeen.first());
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), 1.0);
        QVERIFY(QFileInfo(adb).isExecutable());
    }

    void installFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("message");
        QTest::newRow("HTTP error") << 500 << QByteArray("oops") << QByteArray()
                                    << QStringLiteral("Install failed: Exception: Download failed: HTTP 500");
        QTest::newRow("redirect to plain HTTP")
            << 302 << QByteArray() << QByteArray("http://192.0.2.1/tools.zip")
            << QStringLiteral("Install failed: Exception: Download refused: redirect to http://192.0.2.1/tools.zip is "
                              "not an HTTPS address");
        QTest::newRow("corrupt archive") << 200 << QByteArray("PK\x03\x04 this is no zip") << QByteArray()
                                         << QStringLiteral("Install failed: Exception: Could not read the platform "
                                                           "tools archive: ");
        QTest::newRow("archive without adb")
            << 200 << makeZip({ { QStringLiteral("platform-tools/NOTICE.txt"), "n" } }) << QByteArray()
            << QStringLiteral("Install failed: Exception: The downloaded archive does not contain platform-tools/adb");
    }

    // A failed download leaves the previous adb installed, configured and working.
    void installFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, location);
        QFETCH(QString, message);
        HttpServer server;
        server.set("/good.zip", { 200, makeZip(toolsArchive("v1", QStringLiteral("x.so"))), false, {} });
        server.set("/bad.zip", { status, body, false, location });
        Graph graph;
        runTask(graph.settings->setPlatformToolsUrl(server.url("/good.zip").toString()));
        SettingsScreenController page(graph.container.get<AdbPathController>(),
            graph.container.get<AdbServiceProvider>(), graph.container.get<PlatformToolsController>());
        runTask(page.install(), 20000);
        const QString adb = graph.support() + QStringLiteral("/platform-tools/adb");
        QCOMPARE(graph.settings->adbPath(), std::optional(adb));

        runTask(graph.settings->setPlatformToolsUrl(server.url("/bad.zip").toString()));
        runTask(page.install(), 20000);
        QVERIFY2(page.message().startsWith(message), qPrintable(page.message()));
        QVERIFY(!page.installing());
        QCOMPARE(graph.settings->adbPath(), std::optional(adb));
        QCOMPARE(page.currentPath(), adb);
        QVERIFY(QFileInfo(adb).isExecutable());
        QCOMPARE(runTask(AdbService(adb).versionLine()), QStringLiteral("v1"));
    }

    // The device area's download: a running percentage in the message bar,
    // then the outcome, and one download at a time for the whole application.
    void installFromTheDeviceAreaTalksThroughTheMessageBar()
    {
        HttpServer server;
        server.set("/tools.zip", { 200, makeZip(toolsArchive("v2", QStringLiteral("y.so"))), false, {} });
        Graph graph;
        runTask(graph.settings->setPlatformToolsUrl(server.url("/tools.zip").toString()));
        PlatformToolsController &tools = graph.container.get<PlatformToolsController>();
        MessageBar &bar = graph.container.get<MessageBar>();
        SettingsScreenController page(graph.container.get<AdbPathController>(),
            graph.container.get<AdbServiceProvider>(), graph.container.get<PlatformToolsController>());
        QStringList shown;
        connect(&bar, &MessageBar::currentChanged, &bar, [&] {
            if (bar.showing() && (shown.isEmpty() || shown.last() != bar.text()))
                shown << bar.text();
        });

        QCoro::Task<QString> running = tools.installWithMessages(bar);
        QVERIFY(tools.installing());
        QVERIFY(page.installing());
        QCOMPARE(page.message(), QStringLiteral("Downloading Android Platform Tools…"));
        // A second start while one runs does nothing.
        QCOMPARE(runTask(tools.install()), QString());
        const QString outcome = runTask(std::move(running), 20000);

        const QString adb = graph.support() + QStringLiteral("/platform-tools/adb");
        QCOMPARE(outcome, QStringLiteral("Installed. adb is ready at:\n") + adb);
        QCOMPARE(shown.first(), QStringLiteral("Downloading Android Platform Tools…"));
        QVERIFY2(
            shown.contains(QStringLiteral("Downloading Android Platform Tools… 100%")), qPrintable(shown.join('|')));
        QCOMPARE(bar.texts(), QStringList { outcome });
        QCOMPARE(page.message(), outcome);
        QCOMPARE(page.pathField(), adb);
        QCOMPARE(graph.container.get<AdbServiceProvider>().service().adbPath(), adb);
    }

    // The not-found message gives way to whatever went wrong next.
    void adbMissingIsClearedByALaterDifferentFailure()
    {
        FakeAdb fake;
        Graph graph(graph_missing());
        DevicesController &devices = graph.container.get<DevicesController>();
        QVERIFY(spinUntil([&] { return devices.value().hasError(); }));
        QVERIFY(devices.adbMissing());

        fake.fail(QStringLiteral("devices"), 1, QStringLiteral("daemon not running"));
        runTask(graph.container.get<AdbPathController>().setPath(FakeAdb::executable()));
        QVERIFY(spinUntil([&] { return !devices.value().loading && devices.value().hasError(); }));
        QVERIFY(!devices.adbMissing());
        QCOMPARE(devices.error(), QStringLiteral("AdbException: adb devices failed: daemon not running"));
    }

private:
    static QString graph_missing() { return QStringLiteral("/nonexistent/tarnwick/adb"); }
};

QTEST_GUILESS_MAIN(SettingsScreenTest)
#include "tst_settings_screen.moc"
