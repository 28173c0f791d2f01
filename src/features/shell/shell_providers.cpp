#include "features/shell/shell_providers.h"

#include <QPointer>

namespace tarnwick {

void provideStartupServices(state::Container &container, std::shared_ptr<SettingsService> settings,
    std::shared_ptr<IndexCache> indexCache, std::shared_ptr<TrashService> trash)
{
    container.provide(std::make_unique<SettingsServiceProvider>(std::move(settings)));
    container.provide(std::make_unique<IndexCacheProvider>(std::move(indexCache)));
    container.provide(std::make_unique<TrashServiceProvider>(std::move(trash)));
}

AdbPathController::AdbPathController(SettingsService &settings)
    : ValueHolder(settings.adbPath())
    , m_settings(settings)
{
}

std::unique_ptr<AdbPathController> AdbPathController::create(state::Container &container)
{
    return std::make_unique<AdbPathController>(container.get<SettingsServiceProvider>().value());
}

QCoro::Task<void> AdbPathController::setPath(std::optional<QString> path)
{
    QPointer<AdbPathController> self(this);
    co_await m_settings.setAdbPath(path);
    if (self)
        self->publish(path);
}

AdbServiceProvider::AdbServiceProvider(AdbPathController &path)
    : ValueHolder(make(path.value()))
{
    watch(path, [this, &path] { publish(make(path.value())); });
}

std::unique_ptr<AdbServiceProvider> AdbServiceProvider::create(state::Container &container)
{
    return std::make_unique<AdbServiceProvider>(container.get<AdbPathController>());
}

std::shared_ptr<AdbService> AdbServiceProvider::make(const std::optional<QString> &path)
{
    return std::make_shared<AdbService>(path ? *path : AdbService::findAdb());
}

} // namespace tarnwick
