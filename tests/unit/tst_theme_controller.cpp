#include "core/state/container.h"
#include "core/theme/app_theme.h"
#include "data/settings/settings_service.h"
#include "features/settings/theme_controller.h"
#include "features/shell/shell_providers.h"
#include "support/test_support.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

using Stored = std::optional<QString>;

// A settings store in a temporary ini file, and the state graph around it.
struct Fixture {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("settings.ini"));
    state::Container container;

    explicit Fixture(Stored seed = std::nullopt, Stored mode = std::nullopt, QString storePath = {})
    {
        if (!storePath.isEmpty())
            file = storePath;
        {
            QSettings seedStore(file, QSettings::IniFormat);
            if (seed)
                seedStore.setValue(QLatin1String(SettingsService::kThemeSeed), *seed);
            if (mode)
                seedStore.setValue(QLatin1String(SettingsService::kThemeMode), *mode);
        }
        provideStartupServices(container,
            std::make_shared<SettingsService>(std::make_unique<QSettings>(file, QSettings::IniFormat)), nullptr,
            nullptr);
    }

    ThemeController &controller() { return container.get<ThemeController>(); }

    QString stored(const char *key) const
    {
        return QSettings(file, QSettings::IniFormat).value(QLatin1String(key)).toString();
    }
};

} // namespace

class ThemeControllerTest : public QObject {
    Q_OBJECT
private slots:
    void initialStateFromTheStore_data()
    {
        QTest::addColumn<Stored>("seed");
        QTest::addColumn<Stored>("mode");
        QTest::addColumn<QString>("expectedSeed");
        QTest::addColumn<ThemeMode>("expectedMode");
        QTest::newRow("nothing stored") << Stored() << Stored() << "Teal" << ThemeMode::system;
        QTest::newRow("light") << Stored("Blue") << Stored("light") << "Blue" << ThemeMode::light;
        QTest::newRow("dark") << Stored("Orange") << Stored("dark") << "Orange" << ThemeMode::dark;
        QTest::newRow("system") << Stored() << Stored("system") << "Teal" << ThemeMode::system;
        QTest::newRow("other case is system") << Stored() << Stored("Dark") << "Teal" << ThemeMode::system;
        QTest::newRow("other text is system") << Stored() << Stored("night") << "Teal" << ThemeMode::system;
        QTest::newRow("unknown seed kept") << Stored("Magenta") << Stored("light") << "Magenta" << ThemeMode::light;
    }

    void initialStateFromTheStore()
    {
        QFETCH(Stored, seed);
        QFETCH(Stored, mode);
        QFETCH(QString, expectedSeed);
        QFETCH(ThemeMode, expectedMode);
        Fixture f(seed, mode);
        const AppThemeState expected { expectedSeed, expectedMode };
        QVERIFY(f.controller().value() == expected);
    }

    void unknownSeedDrawsTeal()
    {
        Fixture f(QStringLiteral("Magenta"));
        QCOMPARE(f.controller().seedName(), QStringLiteral("Magenta"));
        QVERIFY(f.controller().lightTheme() == theme::buildAppTheme(QStringLiteral("Teal"), theme::Brightness::light));
        QVERIFY(f.controller().darkTheme() == theme::buildAppTheme(QStringLiteral("Teal"), theme::Brightness::dark));
    }

    void setModeKeepsSeedAndStoresTheName()
    {
        Fixture f(QStringLiteral("Orange"), QStringLiteral("light"));
        QSignalSpy changed(&f.controller(), &ThemeController::changed);
        // Published at once, before any turn of the event loop.
        f.controller().setMode(ThemeMode::dark);
        QVERIFY(f.controller().value() == (AppThemeState { QStringLiteral("Orange"), ThemeMode::dark }));
        QCOMPARE(changed.size(), 1);
        QTRY_COMPARE(f.stored(SettingsService::kThemeMode), QStringLiteral("dark"));
        QTRY_COMPARE(f.stored(SettingsService::kThemeSeed), QStringLiteral("Orange"));

        f.controller().setMode(ThemeMode::dark);
        QCOMPARE(changed.size(), 1);
        f.controller().setMode(ThemeMode::system);
        QTRY_COMPARE(f.stored(SettingsService::kThemeMode), QStringLiteral("system"));
        QCOMPARE(f.controller().modeName(), QStringLiteral("system"));
    }

    void setSeedKeepsModeAndStoresTheName()
    {
        Fixture f(std::nullopt, QStringLiteral("dark"));
        QSignalSpy changed(&f.controller(), &ThemeController::changed);
        f.controller().setSeed(QStringLiteral("Orange"));
        QVERIFY(f.controller().value() == (AppThemeState { QStringLiteral("Orange"), ThemeMode::dark }));
        QCOMPARE(changed.size(), 1);
        QTRY_COMPARE(f.stored(SettingsService::kThemeSeed), QStringLiteral("Orange"));
        QTRY_COMPARE(f.stored(SettingsService::kThemeMode), QStringLiteral("dark"));
        // The scheme is generated from deep orange.
        QCOMPARE(f.controller().lightTheme().seed.name(), QStringLiteral("#ff5722"));
    }

    void failedWriteKeepsTheChoice()
    {
        // A folder where the settings file should be: every write fails.
        QTemporaryDir blocked;
        Fixture f(std::nullopt, std::nullopt, blocked.path());
        auto &settings = f.container.get<SettingsServiceProvider>().value();
        QVERIFY_THROWS_EXCEPTION(AppException, test::runTask(settings.setThemeMode(QStringLiteral("dark"))));
        f.controller().setMode(ThemeMode::light);
        f.controller().setSeed(QStringLiteral("Green"));
        QVERIFY(f.controller().value() == (AppThemeState { QStringLiteral("Green"), ThemeMode::light }));
    }
};

QTEST_GUILESS_MAIN(ThemeControllerTest)
#include "tst_theme_controller.moc"
