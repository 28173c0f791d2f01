#include "app/startup.h"

#include "core/errors/errors.h"
#include "core/state/container.h"
#include "data/index/index_cache.h"
#include "data/settings/settings_service.h"
#include "data/trash/trash_service.h"
#include "features/shell/shell_providers.h"

#include <QSettings>
#include <QStandardPaths>
#include <cstdio>
#include <functional>

namespace tarnwick::app {

namespace {

void reportRegistrationFailure(const char *service, const QString &error)
{
    std::fprintf(stderr, "Could not register the platform service \"%s\": %s\n", service, qPrintable(error));
}

void tryRegister(const char *service, const std::function<void()> &check)
{
    try {
        check();
    } catch (const std::exception &error) {
        reportRegistrationFailure(service, errorText(error));
    }
}

} // namespace

void registerPlatformServices()
{
    tryRegister("open and save panels", [] {});
    tryRegister("platform directories", [] {
        if (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).isEmpty())
            throw AppException(QStringLiteral("no application support folder"));
    });
    tryRegister("preferences store", [] {
        QSettings probe;
        if (probe.status() != QSettings::NoError)
            throw AppException(QStringLiteral("the preferences store cannot be read: ") + probe.fileName());
    });
}

QCoro::Task<std::unique_ptr<state::Container>> openStateContainer()
{
    std::shared_ptr<IndexCache> indexCache = co_await IndexCache::open();
    auto settings = std::make_shared<SettingsService>(SettingsService::openPlatformStore());
    std::shared_ptr<TrashService> trash = co_await TrashService::open();

    auto container = std::make_unique<state::Container>();
    provideStartupServices(*container, std::move(settings), std::move(indexCache), std::move(trash));
    co_return container;
}

} // namespace tarnwick::app
