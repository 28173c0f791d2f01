#pragma once

// Holders of the application shell: the three services main opens and gives
// at start, the configured adb path and the AdbService made from it.

#include "core/state/container.h"
#include "core/state/fixed_holder.h"
#include "data/adb/adb_service.h"
#include "data/settings/settings_service.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace tarnwick {

class IndexCache;
class TrashService;

class SettingsServiceProvider : public state::FixedHolder<SettingsService> {
    Q_OBJECT
public:
    explicit SettingsServiceProvider(std::shared_ptr<SettingsService> service = {})
        : FixedHolder(QStringLiteral("settingsServiceProvider"), std::move(service))
    {
    }
    static std::unique_ptr<SettingsServiceProvider> create(state::Container &)
    {
        return std::make_unique<SettingsServiceProvider>();
    }
};

class IndexCacheProvider : public state::FixedHolder<IndexCache> {
    Q_OBJECT
public:
    explicit IndexCacheProvider(std::shared_ptr<IndexCache> cache = {})
        : FixedHolder(QStringLiteral("indexCacheProvider"), std::move(cache))
    {
    }
    static std::unique_ptr<IndexCacheProvider> create(state::Container &)
    {
        return std::make_unique<IndexCacheProvider>();
    }
};

class TrashServiceProvider : public state::FixedHolder<TrashService> {
    Q_OBJECT
public:
    explicit TrashServiceProvider(std::shared_ptr<TrashService> service = {})
        : FixedHolder(QStringLiteral("trashServiceProvider"), std::move(service))
    {
    }
    static std::unique_ptr<TrashServiceProvider> create(state::Container &)
    {
        return std::make_unique<TrashServiceProvider>();
    }
};

// Gives the container the services main opened (any may be null in tests).
void provideStartupServices(state::Container &container, std::shared_ptr<SettingsService> settings,
    std::shared_ptr<IndexCache> indexCache, std::shared_ptr<TrashService> trash);

// adbPathProvider: the path the user configured, or none for auto-detection.
class AdbPathController : public state::ValueHolder<std::optional<QString>> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(QString path READ pathText NOTIFY changed)
public:
    explicit AdbPathController(SettingsService &settings);
    static std::unique_ptr<AdbPathController> create(state::Container &container);

    QString pathText() const { return value().value_or(QString()); }

    // Persists first; publishes only once the store has written it.
    QCoro::Task<void> setPath(std::optional<QString> path);

private:
    SettingsService &m_settings;
};

// adbServiceProvider: a new AdbService for every change of the adb path.
class AdbServiceProvider : public state::ValueHolder<std::shared_ptr<AdbService>> {
    Q_OBJECT
public:
    explicit AdbServiceProvider(AdbPathController &path);
    static std::unique_ptr<AdbServiceProvider> create(state::Container &container);

    AdbService &service() const { return *value(); }

private:
    static std::shared_ptr<AdbService> make(const std::optional<QString> &path);
};

} // namespace tarnwick
