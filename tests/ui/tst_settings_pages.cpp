#include "app/app_setup.h"
#include "features/settings/theme_controller.h"
#include "features/shell/message_bar.h"
#include "features/shell/platform_tools_controller.h"
#include "support/local_http_server.h"
#include "support/window_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The real main window over the fake adb, opened on the settings page the
// way a user gets there: the toolbar's Settings button.
struct Window : OwnFakeAdb, WindowFixture {
    explicit Window(const QString &adbPath = FakeAdb::executable())
        : WindowFixture(adbPath)
    {
    }

    bool open()
    {
        if (!load())
            return false;
        window->requestActivate();
        return spinUntil([this] { return !graph.devices().value().loading; }, 8000);
    }
    // Tabs until the named control has the keyboard focus.
    bool tabTo(const QString &name) const
    {
        for (int i = 0; i < 80; ++i) {
            QQuickItem *target = item(name);
            if (target && target->hasActiveFocus())
                return true;
            QTest::keyClick(window, Qt::Key_Tab);
        }
        qWarning() << "Tab never reached" << name;
        return false;
    }
    bool openSettings()
    {
        // Until the page has slid in, the window under it still takes Tab.
        return press(QStringLiteral("settingsButton"))
            && spinUntil([this] { return item("settingsScreen") != nullptr; }) && spinUntil([this] {
                   QQuickItem *under = item("browserScreen");
                   return !under || !under->isVisible();
               });
    }
};

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Every visible control a person can operate under root, with what is wrong with it.
QStringList unnamedControls(QQuickItem *root)
{
    QStringList problems;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        const bool control = item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput")
            || item->inherits("QQuickTextEdit") || item->inherits("QQuickFlickable");
        if (control) {
            if (item->objectName().isEmpty() && !item->inherits("QQuickTextInput"))
                problems << QStringLiteral("%1 without objectName (%2)")
                                .arg(item->metaObject()->className(), accessibleName(item));
            if (accessibleName(item).isEmpty())
                problems << QStringLiteral("%1 %2 without accessible name")
                                .arg(item->metaObject()->className(), item->objectName());
        }
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children)
            visit(child);
    };
    visit(root);
    return problems;
}

} // namespace

class SettingsPagesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void settingsPageByKeyboard()
    {
        Window w;
        QVERIFY(w.open());
        QVERIFY(w.openSettings());
        QVERIFY(w.waitText("pageTitle", "Settings"));
        QVERIFY(w.waitText("currentlyUsing", "Currently using: " + FakeAdb::executable()));
        QVERIFY(w.waitText("currentVersion", "Android Debug Bridge version 1.0.41"));
        QVERIFY(w.text("versionLine").startsWith("Android Tarnwick · v"));
        QCOMPARE(w.text("pathField"), FakeAdb::executable());

        // A wrong path is saved, and the page says why it will not work.
        QVERIFY(w.tabTo("pathField"));
        QTest::keyClick(w.window, Qt::Key_A, Qt::ControlModifier);
        for (const char c : QByteArray("/nowhere/adb"))
            QTest::keyClick(w.window, c);
        QTest::keyClick(w.window, Qt::Key_Return);
        QVERIFY(w.waitText(
            "settingsMessage", "Saved. adb path updated.\nIt will not work: there is no file at /nowhere/adb."));
        QVERIFY(w.waitText("currentlyUsing", "Currently using: /nowhere/adb"));

        QVERIFY(w.tabTo("autoDetectButton"));
        QTest::keyClick(w.window, Qt::Key_Space);
        QVERIFY(w.waitText("settingsMessage", "Reverted to auto-detected adb."));
        QCOMPARE(w.text("pathField"), QString());
        QCOMPARE(w.text("currentlyUsing"), "Currently using: " + AdbService::findAdb());

        // The accent colour and the mode apply to the whole application at once.
        ThemeController &theme = w.graph.container.get<ThemeController>();
        QVERIFY(w.tabTo("swatch_Red"));
        QTest::keyClick(w.window, Qt::Key_Space);
        QCOMPARE(theme.seedName(), QStringLiteral("Red"));
        QVERIFY(w.item("swatch_Red")->property("chosen").toBool());
        QVERIFY(!w.item("swatch_Teal")->property("chosen").toBool());
        QVERIFY(w.tabTo("themeModeSegment2"));
        QTest::keyClick(w.window, Qt::Key_Space);
        QCOMPARE(theme.modeName(), QStringLiteral("dark"));
        QObject *uiTheme = w.engine.singletonInstance<QObject *>(qmlTypeId("Tarnwick.Ui", 1, 0, "Theme"));
        QVERIFY(uiTheme && uiTheme->property("dark").toBool());
        QCOMPARE(uiTheme->property("seedName").toString(), QStringLiteral("Red"));
        QVERIFY(spinUntil([&] {
            return w.graph.settings->themeSeed() == QStringLiteral("Red")
                && w.graph.settings->themeMode() == QStringLiteral("dark");
        }));

        QVERIFY2(unnamedControls(w.item("settingsScreen")).isEmpty(),
            qPrintable(unnamedControls(w.item("settingsScreen")).join('\n')));

        QVERIFY(w.press("backButton"));
        QVERIFY(spinUntil([&] { return w.item("settingsScreen") == nullptr; }));
    }

    void devicesPageFromSettings()
    {
        Window w;
        w.fake.addPhone({ "P1", "device", "Pixel", "H1", {} });
        w.fake.addPhone({ "P2", "unauthorized", "P2", {}, {} });
        QVERIFY(w.open());
        QVERIFY(w.openSettings());
        QVERIFY(w.tabTo("devicesEntry"));
        QTest::keyClick(w.window, Qt::Key_Return);
        QVERIFY(spinUntil([&] { return w.item("devicesScreen") != nullptr; }));
        QVERIFY(w.waitText("pageTitle", "Devices"));
        QVERIFY(spinUntil([&] { return w.item("connectedTile_1") != nullptr; }));
        QCOMPARE(w.item("connectedTile_0")->property("subtitle").toString(), QStringLiteral("USB · P1"));
        QCOMPARE(w.item("connectedTile_1")->property("subtitle").toString(), QStringLiteral("USB · P2 · unauthorized"));
        QVERIFY(w.item("switchToWifiButton_0"));
        QVERIFY(!w.item("switchToWifiButton_1")); // approve on the phone first
        QVERIFY(w.item("savedHint"));
        QVERIFY(!w.item("noDevicesHint"));

        // Switching a phone without Wi-Fi ends in the advice, in the error line.
        QVERIFY(w.tabTo("switchToWifiButton_0"));
        QTest::keyClick(w.window, Qt::Key_Space);
        QVERIFY(w.waitText("devicesMessage", DevicesMessage()));
        QVERIFY(w.item("refreshButton")->isEnabled());

        QVERIFY2(unnamedControls(w.item("devicesScreen")).isEmpty(),
            qPrintable(unnamedControls(w.item("devicesScreen")).join('\n')));
        QVERIFY(w.press("backButton"));
        QVERIFY(spinUntil([&] { return w.item("devicesScreen") == nullptr && w.item("settingsScreen") != nullptr; }));
    }

    // A user without adb: the not-found message's own button installs it and
    // the phone appears without a restart.
    void notFoundOffersTheDownload()
    {
        Window w(QStringLiteral("/nonexistent/tarnwick/adb"));
        w.fake.addPhone({ "P1", "device", "Pixel", "H1", {} });
        HttpServer server;
        // The downloaded adb hands over to the fake, which emulates the phone.
        const QByteArray script = "#!/bin/sh\nexec '" + QFile::encodeName(FakeAdb::executable()) + "' \"$@\"\n";
        server.set("/tools.zip", { 200, makeZip({ { QStringLiteral("platform-tools/adb"), script } }), false, {} });
        runTask(w.graph.settings->setPlatformToolsUrl(server.url("/tools.zip").toString()));
        QVERIFY(w.open());
        QVERIFY(w.waitText("deviceErrorText", AdbNotFoundException::defaultMessage()));
        QVERIFY(w.press("installAdbButton"));
        QVERIFY(spinUntil([&] { return w.item("deviceChooser") != nullptr; }, 20000));
        QCOMPARE(w.item("deviceChooser")->property("currentText").toString(), QStringLiteral("Pixel · USB"));
        const QString adb
            = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/platform-tools/adb");
        QCOMPARE(w.graph.settings->adbPath(), std::optional(adb));
        QVERIFY2(w.graph.container.get<MessageBar>().texts().contains("Installed. adb is ready at:\n" + adb),
            qPrintable(w.graph.container.get<MessageBar>().texts().join(" | ")));
    }

private:
    static QString DevicesMessage()
    {
        return QStringLiteral("Could not reach the device. Make sure it is powered on, connected to the same Wi-Fi "
                              "(Wi-Fi turned on), then try again — or plug in the USB cable to reconnect.");
    }
};

QTEST_MAIN(SettingsPagesTest)
#include "tst_settings_pages.moc"
