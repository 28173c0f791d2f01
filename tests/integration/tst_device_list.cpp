#include "data/settings/settings_service.h"
#include "features/browser/browser_providers.h"
#include "features/shell/shell_providers.h"
#include "support/test_support.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;

namespace {

// A container whose adb is the fake, as a stored path would make it.
struct Graph {
    explicit Graph(const QString &adbPath)
    {
        auto store = std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        store->setValue(QStringLiteral("adb_path"), adbPath);
        provideStartupServices(container, std::make_shared<SettingsService>(std::move(store)), nullptr, nullptr);
    }
    QTemporaryDir dir;
    state::Container container;
};

bool settled(DevicesController &devices)
{
    return !devices.value().loading;
}

QStringList ids(const QList<RemoteDevice> &devices)
{
    QStringList out;
    for (const RemoteDevice &d : devices)
        out << d.id;
    return out;
}

int countRuns(const QList<QStringList> &log, const QStringList &prefix)
{
    return static_cast<int>(std::count_if(
        log.cbegin(), log.cend(), [&](const QStringList &run) { return run.mid(0, prefix.size()) == prefix; }));
}

const QString kApp = QString::fromLatin1(AdbService::kCompanionAppId);

} // namespace

class DeviceListTest : public QObject {
    Q_OBJECT
private slots:
    void groupsLabelsAndCaches()
    {
        test::FakeAdb fake;
        // One phone over USB and Wi-Fi (same hardware id), a tablet with the
        // companion app, an unauthorized phone, a dead network serial.
        fake.addPhone(
            { QStringLiteral("SER1"), QStringLiteral("device"), QStringLiteral("Pixel_7"), QStringLiteral("H1"), {} });
        fake.addPhone({ QStringLiteral("127.0.0.1:5555"), QStringLiteral("device"), QStringLiteral("Pixel_7"),
            QStringLiteral("H1"), {} });
        fake.addPhone({ QStringLiteral("SER2"), QStringLiteral("device"), QStringLiteral("Tab"), QStringLiteral("H2"),
            { kApp } });
        fake.addPhone({ QStringLiteral("UNAUTH1"), QStringLiteral("unauthorized"), {}, {}, { kApp } });
        fake.addPhone({ QStringLiteral("127.0.0.2:5555"), QStringLiteral("offline"), {}, {}, {} });
        fake.addPhone({ QStringLiteral("USBOFF"), QStringLiteral("offline"), {}, {}, {} });
        Graph graph(test::FakeAdb::executable());
        DevicesController &devices = graph.container.get<DevicesController>();
        QVERIFY(test::spinUntil([&] { return settled(devices); }));
        QVERIFY2(!devices.value().hasError(), qPrintable(devices.value().error));

        const QList<RemoteDevice> expected {
            { QStringLiteral("adb:H1"), QStringLiteral("Pixel 7 · USB (+Wi-Fi)"), RemoteKind::adb, true,
                QStringLiteral("SER1"), false },
            { QStringLiteral("adb:H2"), QStringLiteral("Tab · USB"), RemoteKind::adb, true, QStringLiteral("SER2"),
                true },
            { QStringLiteral("adb:UNAUTH1"), QStringLiteral("UNAUTH1 · USB"), RemoteKind::adb, false,
                QStringLiteral("UNAUTH1"), false },
        };
        QCOMPARE(devices.devices(), expected);
        QCOMPARE(devices.devices().at(1).appInstalled, true);
        QCOMPARE(devices.devices().at(2).appInstalled, false);

        const QList<QStringList> log = fake.log();
        QCOMPARE(countRuns(log, { "devices", "-l" }), 1);
        for (const char *serial : { "SER1", "127.0.0.1:5555", "SER2" })
            QCOMPARE(countRuns(log, { "-s", serial, "shell", "getprop", "ro.serialno" }), 1);
        // The name is asked of each group's first member, once.
        for (const char *serial : { "SER1", "SER2" })
            QCOMPARE(countRuns(log, { "-s", serial, "shell", "getprop", "ro.product.marketname" }), 1);
        QCOMPARE(countRuns(log, { "-s", "127.0.0.1:5555", "shell", "getprop", "ro.product.marketname" }), 0);
        QCOMPARE(countRuns(log, { "-s", "UNAUTH1" }), 0); // no questions for an unauthorized phone
        QCOMPARE(countRuns(log, { "-s", "SER1", "shell", "pm" }), 1);
        QCOMPARE(countRuns(log, { "-s", "SER2", "shell", "pm" }), 1);
        QCOMPARE(countRuns(log, { "-s", "127.0.0.1:5555", "shell", "pm" }), 0);
        // An offline network phone is left out but kept connected: adb may bring it back.
        QCOMPARE(countRuns(log, { "disconnect" }), 0);

        // Once the phones are known, a tick costs exactly one adb run.
        fake.clearLog();
        QSignalSpy spy(&devices, &state::HolderBase::changed);
        QVERIFY(test::spinUntil([&] { return !fake.log().isEmpty() && settled(devices); }, 5000));
        test::spinFor(200);
        QCOMPARE(fake.log(), (QList<QStringList> { { QStringLiteral("devices"), QStringLiteral("-l") } }));
        QCOMPARE(devices.devices(), expected);
    }

    void aWifiPhoneBrieflyOfflineIsKeptThenSoughtOnce()
    {
        test::FakeAdb fake;
        const QString phone = fake.addPhone({ QStringLiteral("127.0.0.3:5555"), QStringLiteral("device"),
            QStringLiteral("Pixel_7"), QStringLiteral("H3"), {} });
        Graph graph(test::FakeAdb::executable());
        DevicesController &devices = graph.container.get<DevicesController>();
        devices.setOfflineGrace(std::chrono::milliseconds(400));
        QVERIFY(test::spinUntil([&] { return settled(devices) && devices.devices().size() == 1; }));

        // Wi-Fi power save: offline for a moment, then back, never disconnected.
        QFile state(phone + QStringLiteral("/state"));
        QVERIFY(state.open(QIODevice::WriteOnly));
        state.write("offline");
        state.close();
        fake.clearLog();
        devices.refresh();
        QVERIFY(test::spinUntil([&] { return settled(devices) && devices.devices().isEmpty(); }));
        QFile::remove(phone + QStringLiteral("/state"));
        devices.refresh();
        QVERIFY(test::spinUntil([&] { return settled(devices) && devices.devices().size() == 1; }));
        QCOMPARE(countRuns(fake.log(), { "disconnect" }), 0);
        QCOMPARE(countRuns(fake.log(), { "connect" }), 0);

        // Offline past the grace period: sought once by its hardware id, and no more.
        QVERIFY(state.open(QIODevice::WriteOnly));
        state.write("offline");
        state.close();
        devices.refresh();
        QVERIFY(test::spinUntil([&] { return settled(devices) && devices.devices().isEmpty(); }));
        QCOMPARE(countRuns(fake.log(), { "connect" }), 0);
        test::spinFor(450);
        devices.refresh();
        QVERIFY(test::spinUntil([&] { return countRuns(fake.log(), { "connect", "127.0.0.3:5555" }) == 1; }));
        QVERIFY(test::spinUntil([&] { return settled(devices); }));
        devices.refresh();
        QVERIFY(test::spinUntil([&] { return settled(devices); }));
        test::spinFor(200);
        QCOMPARE(countRuns(fake.log(), { "connect", "127.0.0.3:5555" }), 1);
    }

    void wifiOnlyPhone()
    {
        test::FakeAdb fake;
        fake.addPhone({ QStringLiteral("127.0.0.1:5555"), QStringLiteral("device"), QStringLiteral("Pixel_7"),
            QStringLiteral("H1"), {} });
        Graph graph(test::FakeAdb::executable());
        DevicesController &devices = graph.container.get<DevicesController>();
        QVERIFY(test::spinUntil([&] { return settled(devices); }));
        QCOMPARE(devices.devices().size(), 1);
        const RemoteDevice phone = devices.devices().first();
        QCOMPARE(phone.label, QStringLiteral("Pixel 7 · Wi-Fi"));
        QCOMPARE(phone.serial, std::optional<QString>(QStringLiteral("127.0.0.1:5555")));
        QVERIFY(phone.overWifi());
    }

    void selectionFollowsAVanishedDeviceAndReturns()
    {
        test::FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("A1"), QStringLiteral("device"), QStringLiteral("Alpha"), QStringLiteral("HA"), {} });
        const QString second = fake.addPhone(
            { QStringLiteral("B2"), QStringLiteral("device"), QStringLiteral("Beta"), QStringLiteral("HB"), {} });
        Graph graph(test::FakeAdb::executable());
        DevicesController &devices = graph.container.get<DevicesController>();
        SelectedDeviceProvider &selected = graph.container.get<SelectedDeviceProvider>();
        SelectedDeviceId &chosen = graph.container.get<SelectedDeviceId>();
        SelectedSourceProvider &source = graph.container.get<SelectedSourceProvider>();
        QVERIFY(test::spinUntil([&] { return settled(devices); }));
        QCOMPARE(selected.value()->id, QStringLiteral("adb:HA")); // nothing chosen: the first

        chosen.set(QStringLiteral("adb:HB"));
        QCOMPARE(selected.value()->id, QStringLiteral("adb:HB"));
        const auto *adbSource = dynamic_cast<const AdbSource *>(source.value().get());
        QVERIFY(adbSource);
        QCOMPARE(adbSource->serial(), QStringLiteral("B2"));

        // An unchanged list does not republish the selection or remake the source.
        QSignalSpy selectedSpy(&selected, &state::HolderBase::changed);
        QSignalSpy sourceSpy(&source, &state::HolderBase::changed);
        devices.refresh();
        QVERIFY(test::spinUntil([&] { return settled(devices); }));
        QCOMPARE(selectedSpy.count(), 0);
        QCOMPARE(sourceSpy.count(), 0);

        QFile(second + QStringLiteral("/disconnected")).open(QIODevice::WriteOnly);
        devices.refresh();
        QVERIFY(test::spinUntil([&] { return settled(devices) && selected.value()->id == QStringLiteral("adb:HA"); }));
        QCOMPARE(chosen.value(), std::optional<QString>(QStringLiteral("adb:HB")));

        QFile::remove(second + QStringLiteral("/disconnected"));
        devices.refresh();
        QVERIFY(test::spinUntil([&] { return settled(devices) && selected.value()->id == QStringLiteral("adb:HB"); }));
    }

    void unauthorizedMemberRepresentsItsGroup()
    {
        // The USB serial of an unauthorized phone equals the hardware id an
        // authorized network member reports: one group, shown unauthorized.
        test::FakeAdb fake;
        fake.addPhone({ QStringLiteral("127.0.0.1:5555"), QStringLiteral("device"), QStringLiteral("P"),
            QStringLiteral("ZX1"), {} });
        fake.addPhone({ QStringLiteral("ZX1"), QStringLiteral("unauthorized"), {}, {}, {} });
        Graph graph(test::FakeAdb::executable());
        DevicesController &devices = graph.container.get<DevicesController>();
        QVERIFY(test::spinUntil([&] { return settled(devices); }));
        QCOMPARE(ids(devices.devices()), QStringList { QStringLiteral("adb:ZX1") });
        QVERIFY(!devices.devices().first().authorized);
        QCOMPARE(devices.devices().first().serial, std::optional<QString>(QStringLiteral("ZX1")));
        QVERIFY(!graph.container.get<SelectedDeviceProvider>().value());
    }

    void failures()
    {
        QTemporaryDir dir;
        Graph missing(dir.filePath(QStringLiteral("no-adb-here")));
        DevicesController &devices = missing.container.get<DevicesController>();
        QVERIFY(test::spinUntil([&] { return devices.value().hasError(); }));
        QVERIFY(devices.adbMissing());
        QVERIFY(devices.error().startsWith(QStringLiteral("AdbException: ADB not found.")));

        test::FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("A1"), QStringLiteral("device"), QStringLiteral("Alpha"), QStringLiteral("HA"), {} });
        Graph graph(test::FakeAdb::executable());
        DevicesController &list = graph.container.get<DevicesController>();
        QVERIFY(test::spinUntil([&] { return settled(list); }));
        fake.fail(QStringLiteral("devices"), 1, QStringLiteral("protocol fault\n"));
        list.refresh();
        QVERIFY(test::spinUntil([&] { return list.value().hasError(); }));
        QCOMPARE(list.error(), QStringLiteral("AdbException: adb devices failed: protocol fault\n"));
        QVERIFY(!list.adbMissing());
        QCOMPARE(ids(list.devices()), QStringList { QStringLiteral("adb:HA") }); // the last list stays offered
        QCOMPARE(graph.container.get<SelectedDeviceProvider>().value()->id, QStringLiteral("adb:HA"));
    }
};

QTEST_GUILESS_MAIN(DeviceListTest)
#include "tst_device_list.moc"
