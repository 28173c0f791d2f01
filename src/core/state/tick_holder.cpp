#include "core/state/tick_holder.h"

namespace tarnwick::state {

TickHolder::TickHolder(int intervalMs)
    : ValueHolder<qint64>(0)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { publish(value() + 1); });
    m_timer.start();
}

} // namespace tarnwick::state
