#pragma once

// The remote source of the chosen device.

#include "core/state/container.h"
#include "data/remote/remote_source.h"
#include "features/devices/device_list.h"

#include <memory>

namespace tarnwick {

class AdbServiceProvider;
class WirelessConnectionController;

// selectedSourceProvider: the RemoteSource of the selected device, or none.
class SelectedSourceProvider : public state::ValueHolder<std::shared_ptr<const RemoteSource>> {
    Q_OBJECT
public:
    SelectedSourceProvider(
        SelectedDeviceProvider &device, AdbServiceProvider &adb, WirelessConnectionController &wireless);
    static std::unique_ptr<SelectedSourceProvider> create(state::Container &container);

private:
    std::shared_ptr<const RemoteSource> make() const;
    SelectedDeviceProvider &m_device;
    AdbServiceProvider &m_adb;
    WirelessConnectionController &m_wireless;
};

} // namespace tarnwick
