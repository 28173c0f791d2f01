#pragma once

#include "core/state/holder.h"

#include <QTimer>

namespace tarnwick::state {

// A counter that advances every `intervalMs` for the life of the holder.
class TickHolder : public ValueHolder<qint64> {
    Q_OBJECT
public:
    explicit TickHolder(int intervalMs);

private:
    QTimer m_timer;
};

} // namespace tarnwick::state
