#include "features/settings/theme_controller.h"

#include "core/errors/errors.h"
#include "features/shell/qml_singleton.h"
#include "features/shell/shell_providers.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QVariantMap>

namespace tarnwick {

namespace {

// A write nobody waits for: its failure must not escape as an unobserved error.
QCoro::Task<void> writeUnobserved(QCoro::Task<void> write)
{
    try {
        co_await std::move(write);
    } catch (...) {
    }
}

} // namespace

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

ThemeMode themeModeFromStored(const std::optional<QString> &stored)
{
    if (stored == QStringLiteral("light"))
        return ThemeMode::light;
    if (stored == QStringLiteral("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

ThemeController::ThemeController(SettingsService &settings)
    : ValueHolder({ settings.themeSeed().value_or(QStringLiteral("Teal")), themeModeFromStored(settings.themeMode()) })
    , m_settings(settings)
{
}

std::unique_ptr<ThemeController> ThemeController::create(state::Container &container)
{
    return std::make_unique<ThemeController>(container.get<SettingsServiceProvider>().value());
}

QVariantList ThemeController::palette() const
{
    QVariantList out;
    for (const theme::PaletteEntry &entry : theme::seedPalette())
        out.append(QVariantMap { { QStringLiteral("name"), entry.name }, { QStringLiteral("color"), entry.color } });
    return out;
}

void ThemeController::setMode(ThemeMode mode)
{
    writeUnobserved(m_settings.setThemeMode(themeModeName(mode)));
    publish(value().withMode(mode));
}

void ThemeController::setMode(const QString &name)
{
    for (ThemeMode mode : { ThemeMode::system, ThemeMode::light, ThemeMode::dark }) {
        if (themeModeName(mode) == name) {
            setMode(mode);
            return;
        }
    }
}

void ThemeController::setSeed(const QString &name)
{
    writeUnobserved(m_settings.setThemeSeed(name));
    publish(value().withSeedName(name));
}

ThemeController *ThemeSettingsSingleton::create(QQmlEngine *engine, QJSEngine *)
{
    return qmlSingleton<ThemeController>(engine, "ThemeSettings");
}

} // namespace tarnwick
