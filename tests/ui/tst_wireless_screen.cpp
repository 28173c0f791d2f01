#include "app/app_setup.h"
#include "features/wireless/wireless_adb_controller.h"
#include "support/local_http_server.h"
#include "support/window_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

const QByteArray kWindow = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1200
    height: 760
    visible: true
    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: Item { objectName: "home" }
    }
    function openWireless() {
        stack.push("qrc:/Tarnwick/Wireless/WirelessScreen.qml")
    }
}
)";

int countRuns(const QList<QStringList> &log, const QStringList &prefix)
{
    return int(std::count_if(
        log.cbegin(), log.cend(), [&](const QStringList &run) { return run.mid(0, prefix.size()) == prefix; }));
}

void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

QColor themeColor(WindowFixture &fixture, const char *role)
{
    QObject *theme = fixture.engine.singletonInstance<QObject *>(qmlTypeId("Tarnwick.Ui", 1, 0, "Theme"));
    return theme ? theme->property(role).value<QColor>() : QColor();
}

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace

class WirelessScreenTest : public QObject {
    Q_OBJECT

    struct Screen : WindowFixture {
        Screen() { findHiddenItems(); }

        bool open()
        {
            if (!load(kWindow) || !QMetaObject::invokeMethod(window, "openWireless") || !item(s("wirelessScreen")))
                return false;
            controller()->setWatchInterval(std::chrono::milliseconds(50));
            return true;
        }
        WirelessAdbController *controller() const
        {
            QQuickItem *page = item(s("wirelessScreen"));
            return page ? page->findChild<WirelessAdbController *>() : nullptr;
        }
        // Tab from the page's first control until the focus comes back round.
        QList<QQuickItem *> tabChain()
        {
            QList<QQuickItem *> chain;
            item(s("backButton"))->forceActiveFocus(Qt::TabFocusReason);
            for (int i = 0; i < 40; ++i) {
                QQuickItem *focused = window->activeFocusItem();
                if (!focused || chain.contains(focused))
                    break;
                chain << focused;
                QTest::keyClick(window, Qt::Key_Tab);
            }
            return chain;
        }
    };

    static void press(QQuickItem *item)
    {
        QVERIFY(item);
        QVERIFY(item->isEnabled());
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        QVERIFY(iface && iface->actionInterface());
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

private slots:
    void everyControlIsNamedAndReachedByKeyboard()
    {
        FakeAdb fake;
        const QString usb = fake.addPhone({ s("R58M1"), s("device"), s("Pixel_7"), s("HW1"), {} });
        writeFile(usb + s("/ip_addr_wlan0"), "    inet 127.0.0.23/8 scope global wlan0\n");
        const QString net = fake.addPhone({ s("127.0.0.7:5555"), s("device"), s("Tab"), s("HW7"), {} });
        writeFile(net + s("/disconnected"), {});
        writeFile(fake.home() + s("/mdns_services"), "adb-HW6-aaaa\t_adb-tls-connect._tcp\t127.0.0.6:41000\n");
        Screen screen;
        QVERIFY(screen.open());
        screen.window->requestActivate();
        QVERIFY(spinUntil(
            [&] { return screen.controller()->usbSelected() && screen.shown(s("connectReady:127.0.0.6:41000")); }));
        QCOMPARE(screen.text(s("pageTitle")), s("Wi-Fi via ADB (no app needed)"));
        QCOMPARE(screen.text(s("makeWirelessButton")), s("Make \"Pixel 7 · USB\" wireless"));

        const QList<QQuickItem *> chain = screen.tabChain();
        QStringList names;
        for (QQuickItem *item : chain) {
            QVERIFY2(!item->objectName().isEmpty(), item->metaObject()->className());
            QVERIFY2(!accessibleName(item).isEmpty(), qPrintable(item->objectName()));
            names << item->objectName();
        }
        QCOMPARE(names,
            (QStringList { s("backButton"), s("makeWirelessButton"), s("addressField"), s("connectButton"),
                s("pairAddressField"), s("pairCodeField"), s("pairButton"), s("showQrButton"),
                s("connectReady:127.0.0.6:41000") }));
        QCOMPARE(accessibleName(screen.item(s("addressField"))), s("Device IP:port (e.g. 192.168.1.50:5555)"));
        QCOMPARE(accessibleName(screen.item(s("pairCodeField"))), s("Pairing code"));

        // Connect by typing the address and pressing Return in the field.
        screen.item(s("addressField"))->forceActiveFocus(Qt::TabFocusReason);
        typeText(screen.window, s(" 127.0.0.7:5555"));
        QTest::keyClick(screen.window, Qt::Key_Return);
        QVERIFY(spinUntil([&] { return screen.shown(s("connectResult")); }, 8000));
        QCOMPARE(screen.text(s("connectResult")), s("connected to 127.0.0.7:5555"));
        QCOMPARE(accessibleName(screen.item(s("connectResult"))), s("connected to 127.0.0.7:5555"));
        QVERIFY(screen.item(s("connectResult"))->property("readOnly").toBool());
        QVERIFY(screen.item(s("connectResult"))->property("selectByMouse").toBool());
        // The result is in the tab chain now, right after the button that ran it.
        const QList<QQuickItem *> withResult = screen.tabChain();
        QCOMPARE(withResult.indexOf(screen.item(s("connectResult"))),
            withResult.indexOf(screen.item(s("connectButton"))) + 1);
        // Beside its control: under Connect, above the pairing section; not an error.
        const auto top = [&](const char *name) { return screen.item(s(name))->mapToScene({ 0, 0 }).y(); };
        QVERIFY(spinUntil([&] { return top("connectResult") > top("connectButton"); }));
        QVERIFY(top("connectResult") < top("pairAddressField"));
        QCOMPARE(screen.item(s("connectResult"))->property("color").value<QColor>(), themeColor(screen, "onSurface"));

        // Pair from the keyboard: a code that is not six digits never reaches adb.
        screen.item(s("pairAddressField"))->forceActiveFocus(Qt::TabFocusReason);
        typeText(screen.window, s("127.0.0.7:37001"));
        QTest::keyClick(screen.window, Qt::Key_Tab);
        typeText(screen.window, s("12345"));
        QTest::keyClick(screen.window, Qt::Key_Tab);
        QCOMPARE(screen.window->activeFocusItem(), screen.item(s("pairButton")));
        QTest::keyClick(screen.window, Qt::Key_Space);
        QVERIFY(
            spinUntil([&] { return screen.text(s("pairResult")).startsWith(s("The pairing code is the 6 digits")); }));
        QCOMPARE(countRuns(fake.log(), { s("pair") }), 0);
        // A failure is in the error colour, under Pair; the connect result went with the new operation.
        QCOMPARE(screen.item(s("pairResult"))->property("color").value<QColor>(), themeColor(screen, "error"));
        QVERIFY(spinUntil([&] { return top("pairResult") > top("pairButton"); }));
        QVERIFY(!screen.shown(s("connectResult")));

        // The QR code from the keyboard; it shows the payload and is named for a screen reader.
        screen.item(s("showQrButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(screen.window, Qt::Key_Space);
        QVERIFY(spinUntil([&] { return screen.shown(s("qrCode")); }));
        QCOMPARE(screen.text(s("qrCode")), screen.controller()->qrPayload());
        QVERIFY(screen.item(s("qrCode"))->property("modules").toInt() >= 21);
        QVERIFY(!accessibleName(screen.item(s("qrCode"))).isEmpty());
        QCOMPARE(screen.text(s("showQrButton")), s("Show a new QR code"));
        press(screen.item(s("cancelQrButton")));
        QVERIFY(spinUntil([&] { return !screen.shown(s("qrCode")); }));

        // Back leaves the page, and with it the watch of the network.
        press(screen.item(s("backButton")));
        QVERIFY(spinUntil([&] { return !screen.item(s("wirelessScreen")); }, 3000));
        spinFor(150);
        const int runs = countRuns(fake.log(), { s("mdns"), s("services") });
        spinFor(300);
        QCOMPARE(countRuns(fake.log(), { s("mdns"), s("services") }), runs);
    }

    void withoutUsbDeviceAndWithoutMdns()
    {
        FakeAdb fake;
        fake.fail(s("mdns"), 1, s("adb: unknown command mdns\n"));
        Screen screen;
        QVERIFY(screen.open());
        QVERIFY(spinUntil([&] { return screen.shown(s("mdnsMessage")); }));
        QCOMPARE(screen.text(s("makeWirelessButton")), s("Select a USB device first"));
        QVERIFY(!screen.item(s("makeWirelessButton"))->isEnabled());
        QVERIFY(!screen.shown(s("showQrButton")));
        QVERIFY(!screen.shown(s("readyDevices")));
        QVERIFY(screen.text(s("mdnsMessage")).contains(s("platform-tools 30 or later")));
        // A notice, not a failure: not in the error colour.
        QVERIFY(screen.item(s("mdnsMessage"))->property("color").value<QColor>() != themeColor(screen, "error"));

        // Busy: the bar shows and every button waits.
        press(screen.item(s("connectButton")));
        QVERIFY(screen.shown(s("connectBusyBar")));
        QVERIFY(!screen.shown(s("pairBusyBar")));
        QVERIFY(!screen.item(s("connectButton"))->isEnabled());
        QVERIFY(!screen.item(s("pairButton"))->isEnabled());
        QVERIFY(spinUntil([&] { return screen.shown(s("connectResult")) && !screen.shown(s("connectBusyBar")); }));
        QVERIFY(screen.item(s("connectButton"))->isEnabled());
    }

    // An adb from before mDNS: the page offers the download in place, and the
    // downloaded adb is asked again without leaving the page.
    void anAdbWithoutMdnsOffersTheDownload()
    {
        FakeAdb fake;
        fake.fail(s("mdns"), 1, s("adb: unknown command mdns\n"));
        HttpServer server;
        const QByteArray script = "#!/bin/sh\nexec '" + QFile::encodeName(FakeAdb::executable()) + "' \"$@\"\n";
        server.set("/tools.zip", { 200, makeZip({ { s("platform-tools/adb"), script } }), false, {} });
        Screen screen;
        runTask(screen.graph.settings->setPlatformToolsUrl(server.url("/tools.zip").toString()));
        QVERIFY(screen.open());
        QVERIFY(spinUntil([&] { return screen.shown(s("mdnsDownloadButton")); }));
        QVERIFY(!screen.shown(s("showQrButton")));

        fake.clearFailure(s("mdns")); // what the newer adb knows
        press(screen.item(s("mdnsDownloadButton")));
        QVERIFY(spinUntil([&] { return screen.shown(s("showQrButton")); }, 20000));
        QVERIFY(!screen.shown(s("mdnsDownloadButton")));
        QVERIFY(screen.graph.settings->adbPath().value_or(QString()).endsWith(s("/platform-tools/adb")));
    }
};

QTEST_MAIN(WirelessScreenTest)
#include "tst_wireless_screen.moc"
