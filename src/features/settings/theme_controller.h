#pragma once

// themeProvider: the user's choice of look, a seed colour name and a mode.

#include "core/state/container.h"
#include "core/state/holder.h"
#include "core/theme/app_theme.h"
#include "data/settings/settings_service.h"

#include <QQmlEngine>
#include <QVariantList>
#include <optional>

namespace tarnwick {

enum class ThemeMode { system, light, dark };

// The stored form: "system", "light" or "dark".
QString themeModeName(ThemeMode mode);
// Exactly "light" or "dark" pick those; any other text, or none, is system.
ThemeMode themeModeFromStored(const std::optional<QString> &stored);

struct AppThemeState {
    // A palette name, or whatever name the store held (the theme then draws teal).
    QString seedName = QStringLiteral("Teal");
    ThemeMode mode = ThemeMode::system;

    AppThemeState withSeedName(QString name) const { return { std::move(name), mode }; }
    AppThemeState withMode(ThemeMode next) const { return { seedName, next }; }
    bool operator==(const AppThemeState &) const = default;
};

class ThemeController : public state::ValueHolder<AppThemeState> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(QString seedName READ seedName NOTIFY changed)
    Q_PROPERTY(QString mode READ modeName NOTIFY changed)
    // [{name, color}] in swatch order.
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)
public:
    explicit ThemeController(SettingsService &settings);
    static std::unique_ptr<ThemeController> create(state::Container &container);

    QString seedName() const { return value().seedName; }
    QString modeName() const { return themeModeName(value().mode); }
    QVariantList palette() const;

    theme::AppTheme lightTheme() const { return theme::buildAppTheme(value().seedName, theme::Brightness::light); }
    theme::AppTheme darkTheme() const { return theme::buildAppTheme(value().seedName, theme::Brightness::dark); }

    // Both start the write and publish at once; the store's outcome is not waited for.
    void setMode(ThemeMode mode);
    Q_INVOKABLE void setSeed(const QString &name);
    // QML passes the mode's name; an unknown name changes nothing.
    Q_INVOKABLE void setMode(const QString &name);

private:
    SettingsService &m_settings;
};

// The application's ThemeController as the QML singleton ThemeSettings, taken
// from the state graph attached to the engine that asks.
struct ThemeSettingsSingleton {
    Q_GADGET
    QML_FOREIGN(tarnwick::ThemeController)
    QML_SINGLETON
    QML_NAMED_ELEMENT(ThemeSettings)
public:
    static ThemeController *create(QQmlEngine *engine, QJSEngine *);
};

} // namespace tarnwick
