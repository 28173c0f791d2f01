#include "features/browser/trash_device_link.h"

#include "features/browser/browser_providers.h"
#include "features/browser/panes/pane_controller.h"
#include "features/trash/trash_controller.h"

namespace tarnwick {

TrashDeviceLink::TrashDeviceLink(TrashController &trash, DevicesController &devices, SelectedDeviceProvider &device,
    SelectedSourceProvider &source, PaneController &computerPane, PaneController &devicePane)
    : m_trash(trash)
    , m_devices(devices)
    , m_device(device)
    , m_source(source)
{
    for (state::HolderBase *holder : std::initializer_list<state::HolderBase *> { &devices, &device, &source })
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
        paneFor(container, PaneSide::computer), paneFor(container, PaneSide::device));
}

void TrashDeviceLink::push()
{
    QHash<QString, QString> names;
    for (const RemoteDevice &device : m_devices.devices())
        names.insert(device.id, device.shortName());
    m_trash.setDeviceNames(std::move(names));
    const std::optional<RemoteDevice> device = m_device.value();
    const std::shared_ptr<const RemoteSource> source = m_source.value();
    if (device && source && !device->id.isEmpty())
        m_trash.setSelectedPhone(TrashPhone { source, device->id, device->shortName() });
    else
        m_trash.setSelectedPhone(std::nullopt);
}

} // namespace tarnwick
