#pragma once

#include "core/state/container.h"

#include <QObject>
#include <memory>

namespace tarnwick {

// Tells the trash which phone is selected and what the listed devices are
// called, and re-reads a pane when the trash restores into it. The trash sits
// below the device list and the panes, so it is told rather than asking.
class TrashDeviceLink : public QObject {
    Q_OBJECT
public:
    explicit TrashDeviceLink(state::Container &container);
    static std::unique_ptr<TrashDeviceLink> create(state::Container &container);

private:
    void push();

    state::Container &m_container;
};

} // namespace tarnwick
