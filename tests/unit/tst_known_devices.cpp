#include "features/devices/known_devices.h"
#include "features/shell/shell_providers.h"
#include "support/test_support.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;

namespace {

// "hostPort|label|hwId"; a missing hwId part leaves the key out of the stored map.
SettingsMap storedMap(const QString &spec)
{
    const QStringList parts = spec.split(QLatin1Char('|'));
    SettingsMap map { { QStringLiteral("hostPort"), parts.value(0) }, { QStringLiteral("label"), parts.value(1) } };
    if (parts.size() > 2)
        map.insert(QStringLiteral("hwId"), parts.value(2));
    return map;
}

QList<SettingsMap> storedMaps(const QStringList &specs)
{
    QList<SettingsMap> maps;
    for (const QString &spec : specs)
        maps.append(storedMap(spec));
    return maps;
}

QStringList describe(const QList<KnownWifiDevice> &devices)
{
    QStringList out;
    for (const KnownWifiDevice &d : devices)
        out << d.hostPort + QLatin1Char('|') + d.label + QLatin1Char('|') + d.hwId;
    return out;
}

bool keepsInvariants(const QList<KnownWifiDevice> &devices)
{
    for (qsizetype i = 0; i < devices.size(); ++i) {
        for (qsizetype j = i + 1; j < devices.size(); ++j) {
            if (devices[i].hostPort == devices[j].hostPort)
                return false;
            if (!devices[i].hwId.isEmpty() && devices[i].hwId == devices[j].hwId)
                return false;
        }
    }
    return true;
}

// A settings service over an INI file whose raw "known_wifi_devices" text is `raw`.
struct Store {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("prefs.ini"));
    std::unique_ptr<SettingsService> settings;

    explicit Store(const QString &raw)
    {
        {
            QSettings seed(file, QSettings::IniFormat);
            seed.setValue(QLatin1String(SettingsService::kKnownWifiDevices), raw);
        }
        settings = std::make_unique<SettingsService>(std::make_unique<QSettings>(file, QSettings::IniFormat));
    }
    QString raw() const
    {
        return QSettings(file, QSettings::IniFormat)
            .value(QLatin1String(SettingsService::kKnownWifiDevices))
            .toString();
    }
};

} // namespace

class KnownDevicesTest : public QObject {
    Q_OBJECT
private slots:
    void build_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing saved") << QStringList {} << QStringList {};
        QTest::newRow("order kept, missing hwId reads as empty") << QStringList { "10.0.0.2:5555|A|H1",
            "10.0.0.3:5555|B" } << QStringList { "10.0.0.2:5555|A|H1", "10.0.0.3:5555|B|" };
        QTest::newRow("same address twice: the later one, in its place")
            << QStringList { "10.0.0.2:5555|Old|", "10.0.0.9:5555|Other|", "10.0.0.2:5555|New|" }
            << QStringList { "10.0.0.9:5555|Other|", "10.0.0.2:5555|New|" };
        QTest::newRow("same hardware id at two addresses: the later one") << QStringList { "10.0.0.2:5555|Phone|H1",
            "10.0.0.7:5555|Phone|H1" } << QStringList { "10.0.0.7:5555|Phone|H1" };
        QTest::newRow("empty hardware ids never clash") << QStringList { "10.0.0.2:5555|A|", "10.0.0.3:5555|B|" }
                                                        << QStringList { "10.0.0.2:5555|A|", "10.0.0.3:5555|B|" };
        QTest::newRow("one entry clashing with two earlier ones removes both") << QStringList { "10.0.0.2:5555|A|H1",
            "10.0.0.3:5555|B|H2", "10.0.0.2:5555|C|H2" } << QStringList { "10.0.0.2:5555|C|H2" };
    }

    void build()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, expected);
        Store store(SettingsService::encodeKnownWifiDevices(storedMaps(stored)));
        const QString before = store.raw();
        KnownDevicesController controller(*store.settings);
        QCOMPARE(describe(controller.devices()), expected);
        QVERIFY(keepsInvariants(controller.devices()));
        QCOMPARE(store.raw(), before); // building never rewrites the setting
    }

    void change_data()
    {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QString>("operation"); // "remember hostPort|label|hwId" or "forget hostPort"
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("written");
        const QStringList two { "10.0.0.2:5555|A|H1", "10.0.0.3:5555|B|H2" };
        QTest::newRow("new device goes last")
            << two << "remember 10.0.0.4:5555|C|H3"
            << QStringList { "10.0.0.2:5555|A|H1", "10.0.0.3:5555|B|H2", "10.0.0.4:5555|C|H3" } << true;
        QTest::newRow("known address, new label: replaced and moved last")
            << two << "remember 10.0.0.2:5555|A2|H1" << QStringList { "10.0.0.3:5555|B|H2", "10.0.0.2:5555|A2|H1" }
            << true;
        QTest::newRow("known hardware id at a new address replaces the old entry")
            << two << "remember 10.0.0.9:5555|A|H1" << QStringList { "10.0.0.3:5555|B|H2", "10.0.0.9:5555|A|H1" }
            << true;
        QTest::newRow("clash by address with one and by hardware id with another")
            << two << "remember 10.0.0.2:5555|X|H2" << QStringList { "10.0.0.2:5555|X|H2" } << true;
        QTest::newRow("empty hardware id removes only by address")
            << QStringList { "10.0.0.2:5555|A|", "10.0.0.3:5555|B|" } << "remember 10.0.0.3:5555|B2|"
            << QStringList { "10.0.0.2:5555|A|", "10.0.0.3:5555|B2|" } << true;
        QTest::newRow("same address and label, other hardware id: replaced")
            << two << "remember 10.0.0.2:5555|A|H9" << QStringList { "10.0.0.3:5555|B|H2", "10.0.0.2:5555|A|H9" }
            << true;
        QTest::newRow("identical device: nothing moves, nothing written")
            << two << "remember 10.0.0.2:5555|A|H1" << two << false;
        QTest::newRow("forget keeps the others in order")
            << QStringList { "10.0.0.2:5555|A|H1", "10.0.0.3:5555|B|H2", "10.0.0.4:5555|C|" } << "forget 10.0.0.3:5555"
            << QStringList { "10.0.0.2:5555|A|H1", "10.0.0.4:5555|C|" } << true;
        QTest::newRow("forget an unknown address changes nothing") << two << "forget 10.0.0.8:5555" << two << true;
    }

    void change()
    {
        QFETCH(QStringList, saved);
        QFETCH(QString, operation);
        QFETCH(QStringList, expected);
        QFETCH(bool, written);
        // Stored with blanks, so any rewrite (which is compact) shows.
        QString raw = SettingsService::encodeKnownWifiDevices(storedMaps(saved));
        raw.replace(QLatin1Char(','), QStringLiteral(", "));
        Store store(raw);
        KnownDevicesController controller(*store.settings);

        const QString verb = operation.section(QLatin1Char(' '), 0, 0);
        const QString argument = operation.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("remember")) {
            const QStringList parts = argument.split(QLatin1Char('|'));
            test::runTask(controller.remember(parts[0], parts[1], parts[2]));
        } else {
            test::runTask(controller.forget(argument));
        }

        QCOMPARE(describe(controller.devices()), expected);
        QVERIFY(keepsInvariants(controller.devices()));
        if (written) {
            QCOMPARE(store.raw(), SettingsService::encodeKnownWifiDevices(storedMaps(expected)));
        } else {
            QCOMPARE(store.raw(), raw);
        }
        // What was written reads back as the same list.
        SettingsService reopened(std::make_unique<QSettings>(store.file, QSettings::IniFormat));
        QCOMPARE(describe(KnownDevicesController(reopened).devices()), expected);
    }

    void publishedOnlyOnceWritten()
    {
        Store store(QStringLiteral("[]"));
        state::Container container;
        std::shared_ptr<SettingsService> settings(std::move(store.settings));
        provideStartupServices(container, settings, nullptr, nullptr);
        auto &controller = container.get<KnownDevicesController>();

        QStringList storedWhenNotified;
        QObject::connect(&controller, &state::HolderBase::changed, &controller,
            [&] { storedWhenNotified = describe(KnownDevicesController::fromStored(settings->knownWifiDevices())); });
        test::runTask(
            controller.remember(QStringLiteral("10.0.0.2:5555"), QStringLiteral("Pixel"), QStringLiteral("H1")));
        QCOMPARE(storedWhenNotified, QStringList { QStringLiteral("10.0.0.2:5555|Pixel|H1") });
        QCOMPARE(controller.devicesForQml(),
            (QVariantList { QVariantMap { { "hostPort", "10.0.0.2:5555" }, { "label", "Pixel" }, { "hwId", "H1" } } }));
    }

    // Changes asked for together wait for each other and apply in the order
    // asked; one that finds its device already saved ends at once, so the
    // lock is released twice in a row while the others still wait.
    void changesAskedForTogetherApplyInTurn()
    {
        Store store(QStringLiteral("[]"));
        KnownDevicesController controller(*store.settings);
        const QString a = QStringLiteral("10.0.0.2:5555");
        const QString b = QStringLiteral("10.0.0.3:5555");
        std::vector<QCoro::Task<void>> changes;
        for (int i = 0; i < 3; ++i)
            changes.push_back(controller.remember(a, QStringLiteral("A"), QStringLiteral("H1")));
        changes.push_back(controller.remember(b, QStringLiteral("B"), QStringLiteral("H2")));
        changes.push_back(controller.forget(a));
        changes.push_back(controller.remember(a, QStringLiteral("A2"), QStringLiteral("H1")));
        for (QCoro::Task<void> &change : changes)
            test::runTask(std::move(change), 5000);
        const QStringList expected { QStringLiteral("10.0.0.3:5555|B|H2"), QStringLiteral("10.0.0.2:5555|A2|H1") };
        QCOMPARE(describe(controller.devices()), expected);
        QCOMPARE(store.raw(), SettingsService::encodeKnownWifiDevices(storedMaps(expected)));
    }

    // A change still waiting when the list goes ends instead of waiting forever.
    void aWaitingChangeEndsWithTheList()
    {
        Store store(QStringLiteral("[]"));
        auto controller = std::make_unique<KnownDevicesController>(*store.settings);
        QCoro::Task<void> first = controller->remember(QStringLiteral("10.0.0.2:5555"), QStringLiteral("A"), QString());
        QCoro::Task<void> waiting
            = controller->remember(QStringLiteral("10.0.0.3:5555"), QStringLiteral("B"), QString());
        controller.reset();
        test::runTask(std::move(waiting), 2000);
        test::runTask(std::move(first), 2000);
    }

    void failedWriteKeepsTheList()
    {
        // A store whose folder is a plain file cannot be written.
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SettingsService settings(
            std::make_unique<QSettings>(dir.filePath(QStringLiteral("blocker/prefs.ini")), QSettings::IniFormat));
        KnownDevicesController controller(settings);
        QSignalSpy changed(&controller, &state::HolderBase::changed);

        QVERIFY_THROWS_EXCEPTION(AppException,
            test::runTask(controller.remember(QStringLiteral("10.0.0.2:5555"), QStringLiteral("A"), QString())));
        QVERIFY(controller.devices().isEmpty());
        QCOMPARE(changed.count(), 0);
        // The failure released the controller: the next change is not stuck behind it.
        QVERIFY_THROWS_EXCEPTION(AppException, test::runTask(controller.forget(QStringLiteral("10.0.0.2:5555")), 2000));
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(KnownDevicesTest)
#include "tst_known_devices.moc"
