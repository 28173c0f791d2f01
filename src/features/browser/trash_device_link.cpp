#include "features/browser/trash_device_link.h"

#include "features/browser/browser_providers.h"
#include "features/browser/panes/pane_controller.h"
#include "features/devices/known_devices.h"
#include "features/trash/trash_controller.h"

namespace tarnwick {

TrashDeviceLink::TrashDeviceLink(TrashController &trash, DevicesController &devices, SelectedDeviceProvider &device,
    SelectedSourceProvider &source, KnownDevicesController &known, PaneController &computerPane,
    PaneController &devicePane)
    : m_trash(trash)
    , m_devices(devices)
    , m_device(device)
    , m_source(source)
    , m_known(known)
{
    for (state::HolderBase *holder : std::initializer_list<state::HolderBase *> { &devices, &device, &source, &known })
        connect(holder, &state::HolderBase::changed, this, &TrashDeviceLink::push);
    connect(&trash, &TrashController::restored, this, [&computerPane, &devicePane](FileLocation location) {
        (location == FileLocation::device ? devicePane : computerPane).refresh();
    });
    push();
}

std::unique_ptr<TrashDeviceLink> TrashDeviceLink::create(state::Container &container)
{
    return std::make_unique<TrashDeviceLink>(container.get<TrashController>(), container.get<DevicesController>(),
        container.get<SelectedDeviceProvider>(), container.get<SelectedSourceProvider>(),
        container.get<KnownDevicesController>(), paneFor(container, PaneSide::computer),
        paneFor(container, PaneSide::device));
}

void TrashDeviceLink::push()
{
    QHash<QString, QString> names;
    for (const RemoteDevice &device : m_devices.devices())
        names.insert(device.id, device.shortName());
    m_trash.setDeviceNames(std::move(names));
    // The device list keys a phone by its hardware id, or by its serial when it has none.
    QHash<QString, QString> saved;
    for (const KnownWifiDevice &known : m_known.devices()) {
        if (!known.label.isEmpty())
            saved.insert(QStringLiteral("adb:") + (known.hwId.isEmpty() ? known.hostPort : known.hwId), known.label);
    }
    m_trash.setSavedDeviceNames(std::move(saved));
    const std::optional<RemoteDevice> device = m_device.value();
    const std::shared_ptr<const RemoteSource> source = m_source.value();
    if (device && source && !device->id.isEmpty())
        m_trash.setSelectedPhone(TrashPhone { source, device->id, device->shortName() });
    else
        m_trash.setSelectedPhone(std::nullopt);
}

} // namespace tarnwick
