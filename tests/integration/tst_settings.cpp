#include "data/settings/settings_service.h"
#include "features/devices/known_devices.h"
#include "features/shell/shell_providers.h"
#include "support/test_support.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;

namespace {
std::unique_ptr<QSettings> storeAt(const QString &file)
{
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}
} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void valuesSurviveANewServiceOverTheSameStore()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        const QList<SettingsMap> devices {
            { { QStringLiteral("hostPort"), QStringLiteral("192.0.2.7:5555") },
                { QStringLiteral("label"), QStringLiteral("Pixel \"7\" · Wi-Fi") },
                { QStringLiteral("hwId"), QStringLiteral("HW1") } },
            { { QStringLiteral("hostPort"), QStringLiteral("192.0.2.8:5555") },
                { QStringLiteral("label"), QStringLiteral("Tablet") }, { QStringLiteral("hwId"), QString() } },
        };
        {
            SettingsService settings(storeAt(file));
            test::runTask(settings.setAdbPath(QStringLiteral("/opt/tools/adb")));
            test::runTask(settings.setThemeMode(QStringLiteral("Dark")));
            test::runTask(settings.setThemeSeed(QStringLiteral("Indigo")));
            test::runTask(settings.setKnownWifiDevices(devices));
        }
        SettingsService again(storeAt(file));
        QCOMPARE(again.adbPath(), std::optional<QString>(QStringLiteral("/opt/tools/adb")));
        QCOMPARE(again.themeMode(), std::optional<QString>(QStringLiteral("Dark"))); // passed through as stored
        QCOMPARE(again.themeSeed(), std::optional<QString>(QStringLiteral("Indigo")));
        QCOMPARE(again.knownWifiDevices(), devices);
    }

    void absentAndEmptyValues()
    {
        QTemporaryDir dir;
        auto store = storeAt(dir.filePath(QStringLiteral("prefs.ini")));
        store->setValue(QStringLiteral("adb_path"), QString());
        SettingsService settings(std::move(store));
        QVERIFY(!settings.adbPath()); // empty text reads as none
        QVERIFY(!settings.themeMode());
        QVERIFY(!settings.themeSeed());
        QVERIFY(settings.knownWifiDevices().isEmpty());

        test::runTask(settings.setAdbPath(QStringLiteral("/x/adb")));
        test::runTask(settings.setAdbPath(std::nullopt));
        QVERIFY(!settings.adbPath());
    }

    void knownDevicesEncoding()
    {
        const QList<SettingsMap> devices { { { QStringLiteral("hostPort"), QStringLiteral("1.2.3.4:5555") },
            { QStringLiteral("label"), QStringLiteral("A") } } };
        // Members in this order, compact, hwId always written.
        QCOMPARE(SettingsService::encodeKnownWifiDevices(devices),
            QStringLiteral(R"([{"hostPort":"1.2.3.4:5555","label":"A","hwId":""}])"));
        QCOMPARE(SettingsService::encodeKnownWifiDevices({}), QStringLiteral("[]"));
    }

    void knownDevicesDecoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<SettingsMap>>("expected");
        const auto map = [](std::initializer_list<std::pair<const char *, const char *>> entries) {
            SettingsMap m;
            for (const auto &[k, v] : entries)
                m.insert(QString::fromUtf8(k), QString::fromUtf8(v));
            return m;
        };
        QTest::newRow("object, not array") << QStringLiteral(R"({"hostPort":"a"})") << QList<SettingsMap> {};
        QTest::newRow("not json") << QStringLiteral("[{") << QList<SettingsMap> {};
        QTest::newRow("element not object")
            << QStringLiteral(R"([{"hostPort":"a","label":"b"},3])") << QList<SettingsMap> {};
        QTest::newRow("without hwId") << QStringLiteral(R"([{"hostPort":"a:1","label":"b"}])")
                                      << QList<SettingsMap> { map({ { "hostPort", "a:1" }, { "label", "b" } }) };
        QTest::newRow("missing and non-text members")
            << QStringLiteral(R"([{"hostPort":5555,"hwId":true}])")
            << QList<SettingsMap> { map({ { "hostPort", "5555" }, { "label", "null" }, { "hwId", "true" } }) };
        QTest::newRow("empty array") << QStringLiteral("[]") << QList<SettingsMap> {};
    }

    void knownDevicesDecoding()
    {
        QFETCH(QString, text);
        QFETCH(QList<SettingsMap>, expected);
        QTemporaryDir dir;
        auto store = storeAt(dir.filePath(QStringLiteral("prefs.ini")));
        store->setValue(QStringLiteral("known_wifi_devices"), text);
        SettingsService settings(std::move(store));
        QCOMPARE(settings.knownWifiDevices(), expected);
    }

    void failedWriteReachesTheCallerAndKeepsTheOldValue()
    {
        QTemporaryDir dir;
        // A regular file where the store's folder should be: no write can succeed.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SettingsService settings(storeAt(dir.filePath(QStringLiteral("blocker/prefs.ini"))));
        QVERIFY_THROWS_EXCEPTION(AppException, test::runTask(settings.setThemeSeed(QStringLiteral("Red"))));
        QVERIFY(!settings.themeSeed());
        QVERIFY_THROWS_EXCEPTION(AppException, test::runTask(settings.setAdbPath(QStringLiteral("/x/adb"))));
        QVERIFY(!settings.adbPath());
    }

    // A store handle keeps its first error for good; later writes must not inherit it.
    void aFailedWriteDoesNotSpoilLaterOnes()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("prefs"));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString file = folder + QStringLiteral("/prefs.ini");
        SettingsService settings(storeAt(file));
        QVERIFY_THROWS_EXCEPTION(AppException, test::runTask(settings.setThemeSeed(QStringLiteral("Red"))));

        QVERIFY(QFile::remove(folder)); // the cause goes away
        test::runTask(settings.setThemeMode(QStringLiteral("dark")));
        test::runTask(settings.setThemeSeed(QStringLiteral("Blue")));
        QCOMPARE(settings.themeSeed(), std::optional<QString>(QStringLiteral("Blue")));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        QVERIFY2(text.contains("theme_seed=Blue") && text.contains("theme_mode=dark"), text.constData());
    }

    void aDamagedDeviceListIsKeptUntilChanged()
    {
        QTemporaryDir dir;
        auto store = storeAt(dir.filePath(QStringLiteral("prefs.ini")));
        const QString damaged = QStringLiteral("[{\"hostPort\":\"192.0.2.7:5555\",\"label\":\"Pix");
        store->setValue(QStringLiteral("known_wifi_devices"), damaged);
        store->sync();
        auto settings = std::make_shared<SettingsService>(std::move(store));
        QVERIFY(settings->knownWifiDevicesDamaged());
        KnownDevicesController known(*settings);
        QVERIFY(known.devices().isEmpty());

        // Found connected: shown as saved, but the stored text stays for the user.
        test::runTask(known.rememberFound(QStringLiteral("192.0.2.9:5555"), QStringLiteral("Tab"), QString()));
        QCOMPARE(known.devices().size(), 1);
        QVERIFY(settings->knownWifiDevicesDamaged());

        // A change the user makes writes the list.
        test::runTask(known.remember(QStringLiteral("192.0.2.8:5555"), QStringLiteral("Pixel"), QStringLiteral("HW")));
        QVERIFY(!settings->knownWifiDevicesDamaged());
        QCOMPARE(settings->knownWifiDevices().size(), 2);
    }

    void adbPathControllerPersistsThenPublishes()
    {
        test::TempHome home;
        QTemporaryDir dir;
        const test::EnvGuard noPath("PATH", QFile::encodeName(dir.path()));
        state::Container c;
        auto settings = std::make_shared<SettingsService>(storeAt(dir.filePath(QStringLiteral("prefs.ini"))));
        provideStartupServices(c, settings, nullptr, nullptr);

        AdbPathController &path = c.get<AdbPathController>();
        AdbServiceProvider &adb = c.get<AdbServiceProvider>();
        QVERIFY(!path.value());
        QCOMPARE(adb.service().adbPath(), QStringLiteral("adb")); // nothing under the temporary home

        // A stored path is used unchanged, with no existence check.
        QSignalSpy replaced(&adb, &state::HolderBase::changed);
        test::runTask(path.setPath(QStringLiteral("/nowhere/adb")));
        QCOMPARE(settings->adbPath(), std::optional<QString>(QStringLiteral("/nowhere/adb")));
        QCOMPARE(adb.service().adbPath(), QStringLiteral("/nowhere/adb"));
        QCOMPARE(replaced.count(), 1);

        // Back to detection: the key goes, a new service takes the detected path.
        const QString sdk = home.path() + QStringLiteral("/Android/Sdk/platform-tools");
        QDir().mkpath(sdk);
        QFile(sdk + QStringLiteral("/adb")).open(QIODevice::WriteOnly);
        test::runTask(path.setPath(std::nullopt));
        QVERIFY(!settings->adbPath());
        QCOMPARE(adb.service().adbPath(), sdk + QStringLiteral("/adb"));
        QCOMPARE(replaced.count(), 2);
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
