#include "app/app_setup.h"
#include "features/browser/browser_providers.h"
#include "features/wireless_client/wireless_providers.h"
#include "integration/companion_fixture.h"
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

const QString kPin = QStringLiteral("2468");
const QString kStart = QStringLiteral("/storage/emulated/0");

// The page on a StackView, as the main window pushes it.
const QByteArray kWindow = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 900
    height: 700
    visible: true
    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: Item { objectName: "home" }
    }
    function openPage() { stack.push("qrc:/Tarnwick/WirelessClient/WirelessClientScreen.qml") }
    function closePage() { stack.pop(null, StackView.Immediate) }
}
)";

} // namespace

class WirelessClientScreenTest : public QObject {
    Q_OBJECT

    // No phone attached over adb: the list holds the companion phone alone.
    struct Screen : OwnFakeAdb, WindowFixture {
        Screen() { findHiddenItems(); }

        bool open()
        {
            if (!window)
                load(kWindow);
            return window && QMetaObject::invokeMethod(window, "openPage")
                && spinUntil([this] { return item("wirelessClientScreen") != nullptr; });
        }
        void close() { QMetaObject::invokeMethod(window, "closePage"); }
        WirelessConnectionController &link() { return graph.container.get<WirelessConnectionController>(); }
        bool idle()
        {
            return spinUntil([this] { return !link().value().busy; }, 10000);
        }
        void keys(const QString &typed) { type(typed); }
        // Tab until the item has the focus: it must be reachable by keyboard.
        bool tabTo(const QString &name)
        {
            QQuickItem *target = item(name);
            for (int i = 0; target && i < 30 && !target->hasActiveFocus(); ++i)
                key(Qt::Key_Tab);
            return target && target->hasActiveFocus();
        }
    };

    static QString accessibleName(QQuickItem *item)
    {
        QAccessibleInterface *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return iface ? iface->text(QAccessible::Name) : QString();
    }

    static void press(QQuickItem *item)
    {
        QVERIFY(item);
        QVERIFY(item->isEnabled());
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        QVERIFY(iface && iface->actionInterface());
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void connectBrowseDownloadUploadDisconnect()
    {
        Screen screen;
        CompanionServer phone(kPin);
        phone.writePhoneFile(kStart + "/DCIM/photo.jpg", "jpeg bytes");
        phone.writePhoneFile(kStart + "/notes.txt", "notes");
        QDir().mkpath(phone.local(kStart + "/Music"));
        QVERIFY(phone.start());
        QVERIFY(screen.open());

        QCOMPARE(screen.text("pageTitle"), QStringLiteral("Wi-Fi Connect"));
        QVERIFY(screen.shown("hintText"));
        QVERIFY(!screen.shown("disconnectButton"));
        QCOMPARE(screen.text("connectButton"), QStringLiteral("Connect"));

        // Address, Tab, PIN, Return.
        screen.item("hostField")->forceActiveFocus();
        screen.keys(QStringLiteral("127.0.0.1:%1").arg(phone.port()));
        screen.key(Qt::Key_Tab);
        QVERIFY(screen.item("pinField")->hasActiveFocus());
        screen.keys(kPin);
        screen.key(Qt::Key_Return);
        QVERIFY(spinUntil([&] { return screen.link().value().connected; }));
        QVERIFY(screen.idle());
        QCOMPARE(screen.text("statusText"), QStringLiteral("Connected · 3 item(s)"));
        QCOMPARE(screen.text("connectButton"), QStringLiteral("Reconnect"));
        QCOMPARE(screen.text("pathText"), kStart);
        QVERIFY(!screen.shown("hintText"));
        for (const char *action : { "upButton", "uploadButton", "refreshButton", "disconnectButton" })
            QVERIFY2(screen.shown(action), action);
        // Folders first.
        QVERIFY(spinUntil([&] { return screen.item("entry_notes.txt"); }));
        QVERIFY(screen.item("entry_DCIM")->y() < screen.item("entry_Music")->y());
        QVERIFY(screen.item("entry_Music")->y() < screen.item("entry_notes.txt")->y());

        // The phone joins the main window's device list.
        QVERIFY(spinUntil([&] {
            const auto &list = screen.graph.devices().value().data;
            for (const RemoteDevice &device : list.value_or(QList<RemoteDevice>())) {
                if (device.kind == RemoteKind::wifi)
                    return true;
            }
            return false;
        }));

        // Into DCIM by keyboard: the list (its first row current), Return.
        QVERIFY(screen.tabTo("entryList"));
        QCOMPARE(screen.item("entryList")->property("currentIndex").toInt(), 0);
        screen.key(Qt::Key_Return);
        QVERIFY2(spinUntil([&] { return screen.link().value().path == kStart + "/DCIM"; }),
            qPrintable(screen.link().value().path));
        QVERIFY(screen.idle());
        QVERIFY(spinUntil([&] { return screen.item("entry_photo.jpg"); }));

        // Download the photo (D on the current row), twice: nothing is replaced.
        const QString downloads = screen.graph.home.path() + "/Downloads";
        for (const QString &saved : { downloads + "/photo.jpg", downloads + "/photo (1).jpg" }) {
            QVERIFY(screen.tabTo("entryList"));
            if (screen.item("entryList")->property("currentIndex").toInt() < 0)
                screen.key(Qt::Key_Down);
            screen.key(Qt::Key_D);
            QVERIFY(screen.idle());
            QCOMPARE(screen.text("statusText"), "Saved to " + saved);
            QCOMPARE(readFile(saved), QByteArray("jpeg bytes"));
        }
        QCOMPARE(accessibleName(screen.item("downloadButton_photo.jpg")),
            QStringLiteral("Download to ~/Downloads: photo.jpg"));

        // Upload through the panel, the file chosen as the user would.
        const QString local = screen.graph.home.path() + "/clip.txt";
        writeFile(local, "clip");
        press(screen.item("uploadButton"));
        QObject *panel = screen.item("wirelessClientScreen")->findChild<QObject *>("uploadPanel");
        QVERIFY(panel);
        QVERIFY(spinUntil([&] { return panel->property("visible").toBool(); }));
        // It opens at home, wherever the app was started from.
        QCOMPARE(panel->property("currentFolder").toUrl(), QUrl::fromLocalFile(QDir::homePath()));
        // What the panel reports when the user picks the file: its choice, then accepted.
        QVERIFY(panel->setProperty("selectedFile", QUrl::fromLocalFile(local)));
        QMetaObject::invokeMethod(panel, "close");
        QMetaObject::invokeMethod(panel, "accepted");
        QVERIFY(spinUntil([&] { return QFile::exists(phone.local(kStart + "/DCIM/clip.txt")); }));
        QVERIFY(screen.idle());
        QCOMPARE(screen.text("statusText"), QStringLiteral("Connected · 2 item(s)"));

        // Up, then closing the page keeps the connection; reopening shows it.
        press(screen.item("upButton"));
        QVERIFY(spinUntil([&] { return screen.link().value().path == kStart; }));
        QVERIFY(screen.idle());
        screen.close();
        QVERIFY(screen.open());
        QCOMPARE(screen.text("hostField"), QStringLiteral("127.0.0.1:%1").arg(phone.port()));
        QCOMPARE(screen.text("pinField"), kPin);
        QVERIFY(spinUntil([&] { return screen.item("entry_DCIM"); }));

        // Every control is named for a screen reader.
        for (const char *name : { "backButton", "hostField", "pinField", "pinVisibilityButton", "findButton",
                 "connectButton", "upButton", "uploadButton", "refreshButton", "disconnectButton", "entryList",
                 "downloadButton_DCIM", "entryRow_DCIM", "statusText" }) {
            QVERIFY2(!accessibleName(screen.item(name)).isEmpty(), name);
        }
        QCOMPARE(accessibleName(screen.item("downloadButton_DCIM")),
            QStringLiteral("Download folder (zip) to ~/Downloads: DCIM"));

        press(screen.item("disconnectButton"));
        QVERIFY(spinUntil([&] { return !screen.link().value().connected; }));
        QVERIFY(spinUntil([&] { return screen.shown("hintText"); }));
        QVERIFY(!screen.shown("disconnectButton"));
        QCOMPARE(screen.text("connectButton"), QStringLiteral("Connect"));
    }

    // A phone that stops: the page falls back to the hint and says why.
    void lostConnectionShowsTheHint()
    {
        Screen screen;
        auto phone = std::make_unique<CompanionServer>(kPin);
        QVERIFY(phone->start());
        QVERIFY(screen.open());
        runTask(screen.link().connect(QStringLiteral("127.0.0.1:%1").arg(phone->port()), kPin));
        QVERIFY(spinUntil([&] { return screen.shown("disconnectButton"); }));
        phone->stop();
        QVERIFY(spinUntil([&] { return screen.shown("hintText"); },
            (WirelessConnectionController::kMissesForLost + 1) * WirelessConnectionController::kHeartbeatMs + 2000));
        QCOMPARE(screen.text("statusText"), WirelessConnectionController::kConnectionLost);
        QCOMPARE(screen.text("connectButton"), QStringLiteral("Connect"));
        QVERIFY(!screen.shown("uploadButton"));
    }
};

QTEST_MAIN(WirelessClientScreenTest)
#include "tst_wireless_client_screen.moc"
