#include "features/devices/device_list.h"
#include "features/devices/known_devices.h"
#include "features/devices/make_wireless.h"
#include "features/shell/message_bar.h"
#include "support/browser_fixture.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kApp = QString::fromLatin1(AdbService::kCompanionAppId);
} // namespace

class MakeWirelessTest : public QObject {
    Q_OBJECT
private slots:
    void offersForNewUsbPhonesOnly()
    {
        FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("U1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        fake.addPhone(
            { QStringLiteral("APP"), QStringLiteral("device"), QStringLiteral("Tab"), QStringLiteral("H2"), { kApp } });
        fake.addPhone({ QStringLiteral("127.0.0.1:5555"), QStringLiteral("device"), QStringLiteral("Net"),
            QStringLiteral("H3"), {} });
        BrowserFixture graph;
        graph.container.get<MakeWirelessController>();
        MessageBar &messages = graph.container.get<MessageBar>();
        QVERIFY(graph.settle());
        QCOMPARE(messages.texts(), QStringList { QStringLiteral("Pixel connected over USB") });
        QCOMPARE(messages.actionLabel(), QStringLiteral("Make wireless"));

        // The periodic rebuilds post nothing new.
        graph.devices().refresh();
        QVERIFY(graph.settle());
        QCOMPARE(messages.pending(), 1);

        // Unplugged: every message goes; plugged again: offered again.
        const QString u1 = fake.home() + QStringLiteral("/phones/");
        for (const char *serial : { "U1", "APP", "127.0.0.1:5555" })
            QFile(u1 + QLatin1String(serial) + QStringLiteral("/disconnected")).open(QIODevice::WriteOnly);
        graph.devices().refresh();
        QVERIFY(spinUntil([&] { return graph.devices().devices().isEmpty() && !graph.devices().loading(); }));
        QCOMPARE(messages.pending(), 0);
        QFile::remove(u1 + QStringLiteral("U1/disconnected"));
        graph.devices().refresh();
        QVERIFY(spinUntil([&] { return messages.pending() == 1; }));
        QCOMPARE(messages.text(), QStringLiteral("Pixel connected over USB"));
    }

    void makeWireless()
    {
        FakeAdb fake;
        const QString usb = fake.addPhone(
            { QStringLiteral("U1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        writeFile(usb + QStringLiteral("/ip_addr_wlan0"),
            "30: wlan0: <BROADCAST,MULTICAST,UP> mtu 1500\n    inet 127.0.0.9/24 brd 127.0.0.255 scope global wlan0\n");
        const QString net = fake.addPhone({ QStringLiteral("127.0.0.9:5555"), QStringLiteral("device"),
            QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        QFile(net + QStringLiteral("/disconnected")).open(QIODevice::WriteOnly);
        BrowserFixture graph;
        MakeWirelessController &wireless = graph.container.get<MakeWirelessController>();
        MessageBar &messages = graph.container.get<MessageBar>();
        QVERIFY(graph.settle());
        QVERIFY(wireless.canMakeWireless());
        QCOMPARE(messages.pending(), 1);
        messages.triggerAction(); // take the offer
        QVERIFY(spinUntil(
            [&] {
                return messages.texts().contains(QStringLiteral("Pixel is now wireless — you can unplug the cable."));
            },
            8000));
        QCOMPARE(messages.texts().first(), QStringLiteral("Switching Pixel to Wi-Fi…"));
        const auto known = graph.container.get<KnownDevicesController>().value();
        QCOMPARE(known.size(), 1);
        QCOMPARE(known.first().hostPort, QStringLiteral("127.0.0.9:5555"));
        QCOMPARE(known.first().label, QStringLiteral("Pixel"));
        QCOMPARE(known.first().hwId, QStringLiteral("H1"));
        QVERIFY(spinUntil(
            [&] { return graph.devices().devices().value(0).label == QStringLiteral("Pixel · USB (+Wi-Fi)"); }));
        // One entry carrying the USB serial: still offered the button, but no new offer.
        QVERIFY(wireless.canMakeWireless());

        // Without Wi-Fi: the friendly message.
        QFile::remove(usb + QStringLiteral("/ip_addr_wlan0"));
        messages.removeAll();
        runTask(wireless.makeWireless(graph.devices().devices().first()), 8000);
        QCOMPARE(messages.texts(),
            (QStringList { QStringLiteral("Switching Pixel to Wi-Fi…"),
                QStringLiteral("Turn on Wi-Fi on Pixel first, then tap \"Make wireless\" again.") }));

        // A refused tcpip is no Wi-Fi problem: adb's own answer is shown.
        writeFile(usb + QStringLiteral("/ip_addr_wlan0"), "    inet 127.0.0.9/24 brd 127.0.0.255 scope global wlan0\n");
        fake.fail(QStringLiteral("tcpip"), 1, QStringLiteral("error: closed\n"));
        messages.removeAll();
        runTask(wireless.makeWireless(graph.devices().devices().first()), 8000);
        QCOMPARE(
            messages.texts().last(), QStringLiteral("Could not switch Pixel to Wi-Fi: tcpip failed: error: closed"));
    }
};

QTEST_GUILESS_MAIN(MakeWirelessTest)
#include "tst_make_wireless.moc"
