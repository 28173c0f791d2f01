#pragma once

#include "core/state/container.h"

#include <QObject>
#include <memory>

namespace tarnwick {

class DevicesController;
class KnownDevicesController;
class PaneController;
class SelectedDeviceProvider;
class SelectedSourceProvider;
class TrashController;

// Tells the trash which phone is selected and what the listed and the saved
// devices are called, and re-reads a pane when the trash restores into it. The trash sits
// below the device list and the panes, so it is told rather than asking.
class TrashDeviceLink : public QObject {
    Q_OBJECT
public:
    TrashDeviceLink(TrashController &trash, DevicesController &devices, SelectedDeviceProvider &device,
        SelectedSourceProvider &source, KnownDevicesController &known, PaneController &computerPane,
        PaneController &devicePane);
    static std::unique_ptr<TrashDeviceLink> create(state::Container &container);

private:
    void push();

    TrashController &m_trash;
    DevicesController &m_devices;
    SelectedDeviceProvider &m_device;
    SelectedSourceProvider &m_source;
    KnownDevicesController &m_known;
};

} // namespace tarnwick
