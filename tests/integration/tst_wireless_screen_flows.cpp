#include "features/devices/known_devices.h"
#include "features/wireless/wireless_adb_controller.h"
#include "support/browser_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

int countRuns(const QList<QStringList> &log, const QStringList &prefix)
{
    return int(std::count_if(
        log.cbegin(), log.cend(), [&](const QStringList &run) { return run.mid(0, prefix.size()) == prefix; }));
}

// A phone the fake reaches over the network once `adb connect` names it.
QString addNetworkPhone(FakeAdb &fake, const QString &hostPort, const QString &serialno)
{
    const QString dir = fake.addPhone({ hostPort, s("device"), s("Pixel_7"), serialno, {} });
    writeFile(dir + s("/disconnected"), {});
    return dir;
}

void announce(FakeAdb &fake, const QStringList &lines)
{
    writeFile(fake.home() + s("/mdns_services"), lines.join(QLatin1Char('\n')).toUtf8());
}

// The page's controller over a whole state graph, watching every 50 ms.
struct Page {
    BrowserFixture graph;
    std::unique_ptr<WirelessAdbController> controller;

    Page()
    {
        controller = std::make_unique<WirelessAdbController>(graph.container.get<AdbServiceProvider>(),
            graph.container.get<SelectedDeviceProvider>(), graph.container.get<DevicesController>(),
            graph.container.get<KnownDevicesController>());
        controller->setWatchInterval(50ms);
        controller->start();
    }
    WirelessAdbController &c() { return *controller; }
    bool idle(int timeoutMs = 8000)
    {
        return spinUntil([this] { return !controller->busy(); }, timeoutMs);
    }
    bool mdnsSettled()
    {
        return spinUntil([this] { return controller->mdnsState() != s("checking"); });
    }
    QStringList knownAddresses()
    {
        QStringList addresses;
        for (const KnownWifiDevice &device : graph.container.get<KnownDevicesController>().value())
            addresses << device.hostPort;
        return addresses;
    }
    QStringList listedSerials()
    {
        QStringList serials;
        for (const RemoteDevice &device : graph.devices().devices())
            serials << device.serial.value_or(QString());
        return serials;
    }
};

} // namespace

class WirelessScreenFlowsTest : public QObject {
    Q_OBJECT
private slots:
    void connectAndPairResults_data()
    {
        QTest::addColumn<QString>("operation"); // "connect" or "pair"
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QStringList>("adbRun"); // empty: adb is not run
        QTest::newRow("connect, trimmed")
            << s("connect") << s("  127.0.0.7:5555 ") << QString() << s("connected to 127.0.0.7:5555") << false
            << QStringList { s("connect"), s("127.0.0.7:5555") };
        QTest::newRow("connect, empty field goes to adb")
            << s("connect") << s("   ") << QString() << s("adb: usage: adb connect HOST[:PORT]") << true
            << QStringList { s("connect"), QString() };
        QTest::newRow("connect, nobody there") << s("connect") << s("127.0.0.8:5555") << QString()
                                               << s("failed to connect to '127.0.0.8:5555': Connection refused") << true
                                               << QStringList { s("connect"), s("127.0.0.8:5555") };
        // adb's "[guid=…]" is its own key, not for people.
        QTest::newRow("pair, right code")
            << s("pair") << s(" 127.0.0.7:37001") << s(" 482913 ") << s("Successfully paired to 127.0.0.7:37001")
            << false << QStringList { s("pair"), s("127.0.0.7:37001"), s("482913") };
        QTest::newRow("pair, wrong code") << s("pair") << s("127.0.0.7:37001") << s("000000")
                                          << s("Failed: Wrong password or connection was dropped.") << true
                                          << QStringList { s("pair"), s("127.0.0.7:37001"), s("000000") };
        QTest::newRow("pair, not six digits") << s("pair") << s("127.0.0.7:37001") << s("48291")
                                              << s("The pairing code is the 6 digits the phone shows under \"Pair "
                                                   "device with pairing code\"; \"48291\" is not.")
                                              << true << QStringList {};
    }

    // Each outcome is told beside the control that ran it, in adb's words
    // without our error's type, and marked as a failure only when it is one.
    void connectAndPairResults()
    {
        QFETCH(QString, operation);
        QFETCH(QString, address);
        QFETCH(QString, code);
        QFETCH(QString, result);
        QFETCH(bool, failed);
        QFETCH(QStringList, adbRun);
        FakeAdb fake;
        const QString phone = addNetworkPhone(fake, s("127.0.0.7:5555"), s("HW7"));
        writeFile(phone + s("/pairing"), "127.0.0.7:37001 482913\n");
        Page page;
        QVERIFY(page.graph.settle());
        fake.clearLog();

        if (operation == s("connect"))
            page.c().connectTo(address);
        else
            page.c().pair(address, code);
        QVERIFY(page.idle());
        QVERIFY(page.c().hasResult());
        QCOMPARE(page.c().result(), result);
        QCOMPARE(page.c().resultIsError(), failed);
        QCOMPARE(page.c().resultPlace(), operation);
        const QList<QStringList> log = fake.log();
        if (adbRun.isEmpty()) {
            QCOMPARE(countRuns(log, { s("pair") }), 0);
        } else {
            QCOMPARE(countRuns(log, adbRun), 1);
        }
        // Only a success refreshes the list; a connected phone shows up in it and is saved.
        const bool succeeded = !failed && !adbRun.isEmpty();
        if (operation == s("connect") && succeeded) {
            QVERIFY(spinUntil([&] { return page.listedSerials().contains(s("127.0.0.7:5555")); }));
            QVERIFY(spinUntil([&] { return page.knownAddresses() == QStringList { s("127.0.0.7:5555") }; }));
            QCOMPARE(page.graph.container.get<KnownDevicesController>().value().first().hwId, s("HW7"));
        } else {
            QVERIFY(page.knownAddresses().isEmpty());
        }
    }

    void announcedPhonesAreNamed_data()
    {
        QTest::addColumn<QString>("knownBy"); // "list": the same phone is attached by USB; "saved"; "" neither
        QTest::addColumn<QString>("name");
        QTest::newRow("listed") << s("list") << s("Pixel 7");
        QTest::newRow("saved") << s("saved") << s("Den tablet");
        QTest::newRow("neither") << QString() << s("Android phone");
    }

    // adb's mDNS instance ("adb-{hardware id}-{suffix}") is never shown: a
    // phone is named by what the device list or the saved devices call it.
    void announcedPhonesAreNamed()
    {
        QFETCH(QString, knownBy);
        QFETCH(QString, name);
        FakeAdb fake;
        addNetworkPhone(fake, s("127.0.0.6:41000"), s("HW6"));
        if (knownBy == s("list"))
            fake.addPhone({ s("R58M6"), s("device"), s("Pixel_7"), s("HW6"), {} });
        announce(fake, { s("adb-HW6-aaaa\t_adb-tls-connect._tcp\t127.0.0.6:41000") });
        Page page;
        QVERIFY(page.graph.settle());
        if (knownBy == s("saved"))
            runTask(page.graph.container.get<KnownDevicesController>().remember(
                s("127.0.0.6:5555"), s("Den tablet"), s("HW6")));
        QVERIFY(spinUntil([&] { return page.c().readyDevices().size() == 1; }));
        QVERIFY(spinUntil(
            [&] { return page.c().readyDevicesForQml().first().toMap().value(s("name")).toString() == name; }));
        QCOMPARE(page.c().readyDevicesForQml().first().toMap().value(s("hostPort")), QVariant(s("127.0.0.6:41000")));
    }

    void aNewOperationClearsTheResult()
    {
        FakeAdb fake;
        Page page;
        page.c().connectTo(s("127.0.0.8:5555"));
        QVERIFY(page.idle());
        QVERIFY(page.c().hasResult());
        page.c().connectTo(s("127.0.0.8:5555"));
        QVERIFY(page.c().busy());
        QVERIFY(!page.c().hasResult());
        QCOMPARE(page.c().result(), QString());
        // While busy every operation is refused.
        page.c().pair(s("127.0.0.8:1"), s("x"));
        QVERIFY(!page.c().hasResult());
        QVERIFY(page.idle());
        QVERIFY(page.c().hasResult());
    }

    void makeWirelessRetriesUntilThePhoneAnswers()
    {
        FakeAdb fake;
        const QString usb = fake.addPhone({ s("R58M1"), s("device"), s("Pixel_7"), s("HW1"), {} });
        writeFile(usb + s("/ip_addr_wlan0"), "    inet 127.0.0.23/8 brd 127.255.255.255 scope global wlan0\n");
        const QString net = addNetworkPhone(fake, s("127.0.0.23:5555"), s("HW1"));
        // The phone's daemon is still restarting for the first two attempts.
        writeFile(net + s("/refuse_connects"), "2\n");
        Page page;
        QVERIFY(page.graph.settle());
        QVERIFY(spinUntil([&] { return page.c().usbSelected(); }));
        QCOMPARE(page.c().makeWirelessText(), s("Make \"Pixel 7 · USB\" wireless"));

        QStringList steps;
        connect(&page.c(), &WirelessAdbController::changed, this, [&] {
            if (!page.c().step().isEmpty() && steps.value(steps.size() - 1) != page.c().step())
                steps << page.c().step();
        });
        page.c().makeWireless();
        QVERIFY(page.idle(15000));
        QCOMPARE(page.c().result(), s("Connected wirelessly at 127.0.0.23:5555"));
        QVERIFY2(steps.contains(s("Connecting to 127.0.0.23:5555 (attempt 3 of 5)…")), qPrintable(steps.join('|')));
        QCOMPARE(countRuns(fake.log(), { s("connect"), s("127.0.0.23:5555") }), 3);
        QVERIFY(spinUntil([&] { return page.knownAddresses() == QStringList { s("127.0.0.23:5555") }; }));
    }

    void makeWirelessReportsTheRealCause_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("connects");
        QTest::newRow("no Wi-Fi address")
            << s("no-wifi") << s("Could not determine device Wi-Fi IP (is Wi-Fi on?)") << 0;
        QTest::newRow("tcpip refused") << s("tcpip") << s("tcpip failed: error: closed") << 0;
        QTest::newRow("never answers")
            << s("refuse")
            << s("Could not connect to 127.0.0.23:5555 after switching it to Wi-Fi: failed to connect to "
                 "'127.0.0.23:5555': Connection refused")
            << 5;
    }

    void makeWirelessReportsTheRealCause()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, result);
        QFETCH(int, connects);
        FakeAdb fake;
        const QString usb = fake.addPhone({ s("R58M1"), s("device"), s("Pixel_7"), s("HW1"), {} });
        if (trouble != s("no-wifi"))
            writeFile(usb + s("/ip_addr_wlan0"), "    inet 127.0.0.23/8 scope global wlan0\n");
        if (trouble == s("tcpip"))
            fake.fail(s("tcpip"), 1, s("error: closed\n"));
        Page page;
        QVERIFY(page.graph.settle());
        QVERIFY(spinUntil([&] { return page.c().usbSelected(); }));
        page.c().makeWireless();
        QVERIFY(page.idle(20000));
        QCOMPARE(page.c().result(), result);
        QCOMPARE(countRuns(fake.log(), { s("connect") }), connects);
        QVERIFY(page.knownAddresses().isEmpty());
    }

    void followsTheSelection()
    {
        FakeAdb fake;
        fake.addPhone({ s("R58M1"), s("device"), s("Pixel_7"), s("HW1"), {} });
        fake.addPhone({ s("127.0.0.9:5555"), s("device"), s("Tab"), s("HW9"), {} });
        Page page;
        QVERIFY(page.graph.settle());
        QSignalSpy labels(&page.c(), &WirelessAdbController::selectionChanged);
        page.graph.container.get<SelectedDeviceId>().choose(s("adb:HW9"));
        QVERIFY(spinUntil([&] { return !page.c().usbSelected(); }));
        QCOMPARE(page.c().makeWirelessText(), s("Select a USB device first"));
        page.graph.container.get<SelectedDeviceId>().choose(s("adb:HW1"));
        QVERIFY(spinUntil([&] { return page.c().usbSelected(); }));
        QCOMPARE(page.c().makeWirelessText(), s("Make \"Pixel 7 · USB\" wireless"));
        QVERIFY(!labels.isEmpty());
        page.graph.container.get<SelectedDeviceId>().choose(s("adb:HW9"));
        QVERIFY(!page.c().usbSelected());
        QCOMPARE(page.c().makeWirelessText(), s("Select a USB device first"));
        page.c().makeWireless(); // disabled: nothing runs
        QVERIFY(!page.c().busy());
    }

    void pairsByQrCodeEndToEnd()
    {
        FakeAdb fake;
        const QString phone = addNetworkPhone(fake, s("127.0.0.5:40001"), s("HW5"));
        announce(fake, { s("adb-HW5-Other\t_adb-tls-connect._tcp\t127.0.0.66:40001") });
        Page page;
        QVERIFY(page.mdnsSettled());
        QCOMPARE(page.c().mdnsState(), s("available"));
        QVERIFY(page.c().qrPayload().isEmpty());

        page.c().showQrCode();
        QVERIFY(page.c().qrActive());
        const QString name = page.c().qrServiceName();
        const QString password = page.c().qrPassword();
        QCOMPARE(page.c().qrPayload(), s("WIFI:T:ADB;S:%1;P:%2;;").arg(name, password));
        static const QRegularExpression plain(s("^[A-Za-z0-9-]{8,}$"));
        QVERIFY(plain.match(name).hasMatch() && plain.match(password).hasMatch());
        // A fresh name and password each time it is shown.
        page.c().showQrCode();
        QVERIFY(page.c().qrServiceName() != name && page.c().qrPassword() != password);

        // The phone scans the code: it announces pairing under that name, then connecting.
        writeFile(phone + s("/pairing"), ("127.0.0.5:37001 " + page.c().qrPassword()).toUtf8());
        announce(fake,
            { s("adb-HW5-Other\t_adb-tls-connect._tcp\t127.0.0.66:40001"),
                s("some-other-name\t_adb-tls-pairing._tcp\t127.0.0.66:37001"),
                page.c().qrServiceName() + s("\t_adb-tls-pairing._tcp\t127.0.0.5:37001"),
                s("adb-HW5-x7Tq2a\t_adb-tls-connect._tcp\t127.0.0.5:40001") });
        QVERIFY(spinUntil([&] { return page.c().hasResult(); }, 8000));
        QCOMPARE(page.c().result(), s("Successfully paired to 127.0.0.5:37001\nconnected to 127.0.0.5:40001"));
        QVERIFY(!page.c().qrActive());
        QCOMPARE(page.c().qrStatus(), s("Paired and connected to 127.0.0.5:40001."));
        QCOMPARE(countRuns(fake.log(), { s("pair") }), 1);
        QVERIFY(spinUntil([&] { return page.listedSerials().contains(s("127.0.0.5:40001")); }));
        QVERIFY(spinUntil([&] { return page.knownAddresses() == QStringList { s("127.0.0.5:40001") }; }));
        // Connected now, so no longer ready to connect; the other phone still is.
        QVERIFY(spinUntil([&] {
            const auto ready = page.c().readyDevices();
            return ready.size() == 1 && ready.first().hostPort == s("127.0.0.66:40001");
        }));
    }

    void qrPairingWithTheWrongPassword()
    {
        FakeAdb fake;
        const QString phone = addNetworkPhone(fake, s("127.0.0.5:40001"), s("HW5"));
        writeFile(phone + s("/pairing"), "127.0.0.5:37001 somebody-elses\n");
        Page page;
        QVERIFY(page.mdnsSettled());
        page.c().showQrCode();
        announce(fake, { page.c().qrServiceName() + s("\t_adb-tls-pairing._tcp\t127.0.0.5:37001") });
        QVERIFY(spinUntil([&] { return page.c().hasResult(); }, 8000));
        QCOMPARE(page.c().result(), s("Failed: Wrong password or connection was dropped."));
        QVERIFY(!page.c().qrActive());
        QCOMPARE(page.c().qrStatus(), s("Pairing failed. Show a new code to try again."));
        QCOMPARE(countRuns(fake.log(), { s("connect") }), 0);
        // The old name is forgotten: its announcement starts nothing more.
        spinFor(200);
        QCOMPARE(countRuns(fake.log(), { s("pair") }), 1);
    }

    void qrCodeTimesOut()
    {
        FakeAdb fake;
        Page page;
        page.c().setQrTimeout(300ms);
        QVERIFY(page.mdnsSettled());
        page.c().showQrCode();
        QVERIFY(page.c().qrActive());
        QVERIFY(spinUntil([&] { return !page.c().qrActive(); }, 3000));
        QCOMPARE(page.c().qrStatus(), s("No phone paired within 2 minutes. Show a new code to try again."));
        QVERIFY(page.c().qrPayload().isEmpty());
        // An announcement after the time-out pairs nothing.
        announce(fake, { s("late\t_adb-tls-pairing._tcp\t127.0.0.5:37001") });
        spinFor(200);
        QCOMPARE(countRuns(fake.log(), { s("pair") }), 0);
    }

    void adbWithoutMdns()
    {
        FakeAdb fake;
        fake.fail(s("mdns"), 1, s("adb: unknown command mdns\n"));
        Page page;
        QVERIFY(page.mdnsSettled());
        QCOMPARE(page.c().mdnsState(), s("missing"));
        QVERIFY(page.c().mdnsMessage().startsWith(s("This adb cannot look for phones on the network")));
        QVERIFY(page.c().mdnsMessage().endsWith(s("adb said: adb: unknown command mdns")));
        page.c().showQrCode();
        QVERIFY(!page.c().qrActive());
        spinFor(200);
        QCOMPARE(countRuns(fake.log(), { s("mdns") }), 1); // asked once, never watched
    }

    void readyPhonesAndLeavingStopsTheWatch()
    {
        FakeAdb fake;
        addNetworkPhone(fake, s("127.0.0.6:41000"), s("HW6"));
        announce(fake,
            { s("adb-HW6-aaaa\t_adb-tls-connect._tcp\t127.0.0.6:41000"),
                s("adb-HW6-aaaa\t_adb-tls-pairing._tcp\t127.0.0.6:37000") });
        Page page;
        QVERIFY(spinUntil([&] { return page.c().readyDevices().size() == 1; }));
        QCOMPARE(page.c().readyDevicesForQml().first().toMap().value(s("name")), QVariant(s("Android phone")));
        page.c().connectReady(s("127.0.0.6:41000"));
        QVERIFY(page.idle());
        QCOMPARE(page.c().result(), s("connected to 127.0.0.6:41000"));
        QCOMPARE(page.c().resultPlace(), s("ready"));
        QVERIFY(spinUntil([&] { return page.c().readyDevices().isEmpty(); }));

        page.controller.reset();
        spinFor(100); // a watch step under way ends
        const int runs = countRuns(fake.log(), { s("mdns"), s("services") });
        spinFor(300);
        QCOMPARE(countRuns(fake.log(), { s("mdns"), s("services") }), runs);
    }
};

QTEST_GUILESS_MAIN(WirelessScreenFlowsTest)
#include "tst_wireless_screen_flows.moc"
