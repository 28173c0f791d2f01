#include "features/browser/trash_device_link.h"

#include "features/browser/browser_providers.h"
#include "features/browser/panes/pane_controller.h"
#include "features/trash/trash_controller.h"

namespace tarnwick {

TrashDeviceLink::TrashDeviceLink(state::Container &container)
    : m_container(container)
{
    TrashController &trash = container.get<TrashController>();
    for (state::HolderBase *holder : std::initializer_list<state::HolderBase *> { &container.get<DevicesController>(),
             &container.get<SelectedDeviceProvider>(), &container.get<SelectedSourceProvider>() })
        connect(holder, &state::HolderBase::changed, this, &TrashDeviceLink::push);
    connect(&trash, &TrashController::restored, this, [this](FileLocation location) {
        paneFor(m_container, location == FileLocation::device ? PaneSide::device : PaneSide::computer).refresh();
    });
    push();
}

std::unique_ptr<TrashDeviceLink> TrashDeviceLink::create(state::Container &container)
{
    return std::make_unique<TrashDeviceLink>(container);
}

void TrashDeviceLink::push()
{
    TrashController &trash = m_container.get<TrashController>();
    QHash<QString, QString> names;
    for (const RemoteDevice &device : m_container.get<DevicesController>().devices())
        names.insert(device.id, device.shortName());
    trash.setDeviceNames(std::move(names));
    const std::optional<RemoteDevice> device = m_container.get<SelectedDeviceProvider>().value();
    const std::shared_ptr<const RemoteSource> source = m_container.get<SelectedSourceProvider>().value();
    if (device && source && !device->id.isEmpty())
        trash.setSelectedPhone(TrashPhone { source, device->id, device->shortName() });
    else
        trash.setSelectedPhone(std::nullopt);
}

} // namespace tarnwick
