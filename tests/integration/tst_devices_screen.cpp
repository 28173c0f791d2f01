#include "data/settings/settings_service.h"
#include "features/devices/device_list.h"
#include "features/devices/devices_screen_controller.h"
#include "features/devices/known_devices.h"
#include "features/shell/shell_providers.h"
#include "features/wireless_client/wireless_providers.h"
#include "support/test_support.h"

#include <QSettings>
#include <QTest>

Q_DECLARE_METATYPE(std::exception_ptr)

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

const QString kMdns = s("adb-SER9-Ab12Cd._adb-tls-connect._tcp");

struct Graph {
    explicit Graph(const QString &adbPath = FakeAdb::executable(), const QString &saved = {})
    {
        auto store = std::make_unique<QSettings>(dir.filePath(s("prefs.ini")), QSettings::IniFormat);
        store->setValue(s("adb_path"), adbPath);
        if (!saved.isEmpty())
            store->setValue(s("known_wifi_devices"), saved);
        settings = std::make_shared<SettingsService>(std::move(store));
        provideStartupServices(container, settings, nullptr, nullptr);
    }
    QList<KnownWifiDevice> known() { return container.get<KnownDevicesController>().devices(); }

    QTemporaryDir dir;
    std::shared_ptr<SettingsService> settings;
    state::Container container;
};

QStringList serials(const DevicesScreenController &page)
{
    QStringList out;
    for (const adb::AdbDevice &device : page.connected())
        out << device.serial;
    return out;
}

QStringList savedShown(const DevicesScreenController &page)
{
    QStringList out;
    for (const KnownWifiDevice &device : page.saved())
        out << device.hostPort;
    return out;
}

// A phone on the network the fake knows, listed once `adb connect` reached it.
void addNetworkPhone(FakeAdb &fake, const QString &hostPort, const QString &model, const QString &hwId)
{
    const QString dir = fake.addPhone({ hostPort, s("device"), model, hwId, {} });
    writeFile(dir + s("/disconnected"), {});
}

bool loaded(DevicesScreenController &page, const QStringList &expected)
{
    return spinUntil([&] { return serials(page) == expected; });
}

} // namespace

class DevicesScreenTest : public QObject {
    Q_OBJECT
private slots:
    void friendlyTexts_data()
    {
        // adb's answer as the adb layer raises it: the code comes from its words.
        const auto adbSaid = [](const char *text) {
            return std::make_exception_ptr(AdbException(s(text), adb::errorCodeForAdbText(s(text))));
        };
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("shown"); // "*" for the unreachable advice
        QTest::newRow("timed out") << adbSaid("connect timed out") << s("*");
        QTest::newRow("failed to connect") << adbSaid("failed to connect to '1.2.3.4:5555'") << s("*");
        QTest::newRow("refused") << adbSaid("x: Connection refused") << s("*");
        QTest::newRow("unable") << adbSaid("unable to connect to 1.2.3.4") << s("*");
        QTest::newRow("not found") << std::make_exception_ptr(
            AppException(s("Couldn't find Pixel on the network."), ErrorCode::unreachable))
                                   << s("*");
        QTest::newRow("no Wi-Fi") << std::make_exception_ptr(
            AdbException(s("Could not determine device Wi-Fi IP (is Wi-Fi on?)"), ErrorCode::noWifiAddress))
                                  << s("*");
        QTest::newRow("case matters for the first five") << adbSaid("TIMED OUT") << s("TIMED OUT");
        QTest::newRow("adb message alone")
            << adbSaid("tcpip failed: error: closed") << s("tcpip failed: error: closed");
        QTest::newRow("general error") << std::make_exception_ptr(AppException(s("disk full"))) << s("disk full");
        QTest::newRow("ip inside a word") << adbSaid("zip broken") << s("zip broken");
        // adb that did not answer in time is not a phone out of reach.
        QTest::newRow("adb time-out") << std::make_exception_ptr(ProcessTimeoutException(std::chrono::seconds(5)))
                                      << s("adb did not answer in 5 s");
        QTest::newRow("file error without its kind")
            << std::make_exception_ptr(FileSystemException(s("Cannot write file"), s("/k/devices.json"), ENOSPC))
            << s("Cannot write file, path = '/k/devices.json' (OS Error: ") + qt_error_string(ENOSPC) + s(")");
        QTest::newRow("foreign error") << std::make_exception_ptr(std::runtime_error("plain")) << s("plain");
    }

    void friendlyTexts()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, shown);
        QCOMPARE(DevicesScreenController::friendly(error),
            shown == s("*") ? DevicesScreenController::unreachableText() : shown);
    }

    // USB in any state, authorized Wi-Fi (by address or mDNS name) only; every
    // connected Wi-Fi device is saved; saved ones connected now are not repeated.
    void loadListsAndSaves()
    {
        FakeAdb fake;
        fake.addPhone({ s("SER1"), s("device"), s("Pixel_7"), s("H1"), {} });
        fake.addPhone({ s("SER2"), s("unauthorized"), s("SER2"), {}, {} });
        fake.addPhone({ s("SER3"), s("offline"), s("SER3"), {}, {} });
        fake.addPhone({ s("192.0.2.5:5555"), s("device"), s("Tab"), s("H5"), {} });
        fake.addPhone({ s("192.0.2.6:5555"), s("unauthorized"), s("Other"), {}, {} });
        fake.addPhone({ kMdns, s("device"), s("Fold"), s("H9"), {} });
        Graph graph(FakeAdb::executable(),
            s(R"([{"hostPort":"192.0.2.5:5555","label":"Old name","hwId":"H5"},)"
              R"({"hostPort":"192.0.2.77:5555","label":"Gone","hwId":""}])"));
        DevicesScreenController page(graph.container.get<AdbServiceProvider>(),
            graph.container.get<KnownDevicesController>(), graph.container.get<WirelessConnectionController>(),
            graph.container.get<DevicesController>());
        QVERIFY(loaded(page, { s("192.0.2.5:5555"), s("SER1"), s("SER2"), s("SER3"), kMdns }));

        QStringList subtitles;
        for (const QVariant &tile : page.connectedForQml())
            subtitles << tile.toMap().value(s("subtitle")).toString();
        QCOMPARE(subtitles,
            (QStringList { s("Wi-Fi · 192.0.2.5:5555"), s("USB · SER1"), s("USB · SER2 · unauthorized"),
                s("USB · SER3 · offline"), s("Wi-Fi · ") + kMdns }));
        const QList<KnownWifiDevice> expected { { s("192.0.2.77:5555"), s("Gone"), {} },
            { s("192.0.2.5:5555"), s("Tab"), s("H5") }, { kMdns, s("Fold"), s("H9") } };
        QCOMPARE(graph.known(), expected);
        QCOMPARE(KnownDevicesController::fromStored(graph.settings->knownWifiDevices()), expected);
        QCOMPARE(savedShown(page), QStringList { s("192.0.2.77:5555") });
        QCOMPARE(page.message(), QString());
    }

    void loadFailures()
    {
        {
            Graph graph(s("/nonexistent/adb"));
            DevicesScreenController page(graph.container.get<AdbServiceProvider>(),
                graph.container.get<KnownDevicesController>(), graph.container.get<WirelessConnectionController>(),
                graph.container.get<DevicesController>());
            spinFor(300);
            QVERIFY(page.connected().isEmpty());
            QCOMPARE(page.message(), QString()); // adb missing is no error here
        }
        FakeAdb fake;
        fake.addPhone({ s("SER1"), s("device"), s("Pixel_7"), s("H1"), {} });
        fake.fail(s("devices"), 1, s("cannot bind\n"));
        Graph graph;
        DevicesScreenController page(graph.container.get<AdbServiceProvider>(),
            graph.container.get<KnownDevicesController>(), graph.container.get<WirelessConnectionController>(),
            graph.container.get<DevicesController>());
        QVERIFY(spinUntil([&] { return !page.message().isEmpty(); }));
        QCOMPARE(page.message(), s("AdbException: adb devices failed: cannot bind\n"));
    }

    void switchToWifiThenDisconnectThenReconnectThenForget()
    {
        FakeAdb fake;
        const QString usb = fake.addPhone({ s("SER1"), s("device"), s("Pixel_7"), s("H1"), {} });
        writeFile(usb + s("/ip_addr_wlan0"), "    inet 127.0.0.23/8 scope global wlan0\n");
        addNetworkPhone(fake, s("127.0.0.23:5555"), s("Pixel_7"), s("H1"));
        Graph graph;
        DevicesScreenController page(graph.container.get<AdbServiceProvider>(),
            graph.container.get<KnownDevicesController>(), graph.container.get<WirelessConnectionController>(),
            graph.container.get<DevicesController>());
        QVERIFY(loaded(page, { s("SER1") }));

        QStringList statuses;
        connect(&page, &DevicesScreenController::changed, &page, [&] {
            if (page.busy() && !statuses.contains(page.message()))
                statuses << page.message();
        });
        runTask(page.switchToWifi(page.connected().first()));
        QCOMPARE(statuses, QStringList { s("Switching Pixel_7 to Wi-Fi…") });
        QCOMPARE(page.message(), QString());
        QVERIFY(!page.busy());
        QCOMPARE(serials(page), (QStringList { s("127.0.0.23:5555"), s("SER1") }));
        QCOMPARE(graph.known(), (QList<KnownWifiDevice> { { s("127.0.0.23:5555"), s("Pixel_7"), s("H1") } }));
        QVERIFY(savedShown(page).isEmpty()); // connected, so only among the connected

        runTask(page.disconnectAdb(page.connected().first()));
        QCOMPARE(serials(page), QStringList { s("SER1") });
        QCOMPARE(savedShown(page), QStringList { s("127.0.0.23:5555") });

        runTask(page.reconnect(page.saved().first()));
        QCOMPARE(page.message(), QString());
        QCOMPARE(serials(page), (QStringList { s("127.0.0.23:5555"), s("SER1") }));

        fake.clearLog();
        runTask(page.forget(graph.known().first()));
        QVERIFY(graph.known().isEmpty());
        QVERIFY(fake.log().contains(QStringList { s("disconnect"), s("127.0.0.23:5555") }));
        QCOMPARE(serials(page), QStringList { s("SER1") });
        QVERIFY(graph.settings->knownWifiDevices().isEmpty());
    }

    void failedActionsShowTheFriendlyText()
    {
        FakeAdb fake;
        fake.addPhone({ s("SER1"), s("device"), s("Pixel_7"), s("H1"), {} }); // no Wi-Fi address
        Graph graph(FakeAdb::executable(),
            s(R"([{"hostPort":"127.0.0.9:9","label":"Lost","hwId":"H7"},)"
              R"({"hostPort":"127.0.0.9:8","label":"Plain","hwId":""}])"));
        DevicesScreenController page(graph.container.get<AdbServiceProvider>(),
            graph.container.get<KnownDevicesController>(), graph.container.get<WirelessConnectionController>(),
            graph.container.get<DevicesController>());
        QVERIFY(loaded(page, { s("SER1") }));

        runTask(page.switchToWifi(page.connected().first()));
        QCOMPARE(page.message(), DevicesScreenController::unreachableText());
        QVERIFY(!page.busy());

        // Not found on the subnet: the advice, not the not-found error.
        runTask(page.reconnect(page.saved().first()), 15000);
        QCOMPARE(page.message(), DevicesScreenController::unreachableText());

        // Without a hardware id: a plain connect to the saved address.
        fake.clearLog();
        runTask(page.reconnect(page.saved().last()));
        QVERIFY(fake.log().contains(QStringList { s("connect"), s("127.0.0.9:8") }));
        QCOMPARE(page.message(), DevicesScreenController::unreachableText());
        QCOMPARE(graph.known().size(), 2);
    }
};

QTEST_GUILESS_MAIN(DevicesScreenTest)
#include "tst_devices_screen.moc"
