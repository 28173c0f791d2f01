#pragma once

#include "core/state/container.h"
#include "core/state/holder.h"
#include "data/fs/local_fs_service.h"

#include <memory>

namespace tarnwick {

// localFsServiceProvider: the one LocalFsService, created on first use.
class LocalFsServiceProvider : public state::ValueHolder<std::shared_ptr<LocalFsService>> {
    Q_OBJECT
public:
    LocalFsServiceProvider();
    static std::unique_ptr<LocalFsServiceProvider> create(state::Container &container);

    LocalFsService &service() const { return *value(); }
};

} // namespace tarnwick
