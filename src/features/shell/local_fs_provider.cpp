#include "features/shell/local_fs_provider.h"

namespace tarnwick {

LocalFsServiceProvider::LocalFsServiceProvider()
    : ValueHolder(std::make_shared<LocalFsService>())
{
}

std::unique_ptr<LocalFsServiceProvider> LocalFsServiceProvider::create(state::Container &)
{
    return std::make_unique<LocalFsServiceProvider>();
}

} // namespace tarnwick
