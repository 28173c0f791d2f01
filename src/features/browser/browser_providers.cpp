#include "features/browser/browser_providers.h"

#include "data/adb/adb_service.h"
#include "data/remote/wifi_source.h"
#include "features/shell/shell_providers.h"
#include "features/wireless_client/wireless_providers.h"

namespace tarnwick {

SelectedSourceProvider::SelectedSourceProvider(
    SelectedDeviceProvider &device, AdbServiceProvider &adb, WirelessConnectionController &wireless)
    : m_device(device)
    , m_adb(adb)
    , m_wireless(wireless)
{
    publish(make());
    const auto remake = [this] {
        std::shared_ptr<const RemoteSource> next = make();
        // The same service and serial, or the same companion client, is the same
        // source: a fresh object would only make the pane reload for nothing.
        const auto *oldAdb = dynamic_cast<const AdbSource *>(value().get());
        const auto *newAdb = dynamic_cast<const AdbSource *>(next.get());
        if (oldAdb && newAdb && oldAdb->service() == newAdb->service() && oldAdb->serial() == newAdb->serial())
            return;
        const auto *oldWifi = dynamic_cast<const WifiSource *>(value().get());
        const auto *newWifi = dynamic_cast<const WifiSource *>(next.get());
        if (oldWifi && newWifi && oldWifi->client() == newWifi->client())
            return;
        publish(std::move(next));
    };
    watch(device, remake);
    watch(adb, remake);
    watch(wireless, remake);
}

std::unique_ptr<SelectedSourceProvider> SelectedSourceProvider::create(state::Container &container)
{
    return std::make_unique<SelectedSourceProvider>(container.get<SelectedDeviceProvider>(),
        container.get<AdbServiceProvider>(), container.get<WirelessConnectionController>());
}

std::shared_ptr<const RemoteSource> SelectedSourceProvider::make() const
{
    const std::optional<RemoteDevice> &device = m_device.value();
    if (!device)
        return nullptr;
    if (device->kind == RemoteKind::wifi) {
        std::shared_ptr<WirelessClient> client = m_wireless.client();
        if (!client)
            return nullptr;
        return std::make_shared<WifiSource>(std::move(client), m_wireless.stagingRecords());
    }
    return std::make_shared<AdbSource>(m_adb.value(), device->serial.value_or(QString()));
}

} // namespace tarnwick
