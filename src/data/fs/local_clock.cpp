#include "data/fs/local_clock.h"

namespace tarnwick {

void LocalClock::refresh(qint64 msecs)
{
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    m_offset = m_zone.offsetFromUtc(instant);
    if (m_zone.hasTransitions()) {
        // previousTransition() is strictly before its argument.
        const QTimeZone::OffsetData before = m_zone.previousTransition(instant.addMSecs(1));
        const QTimeZone::OffsetData after = m_zone.nextTransition(instant);
        m_from = before.atUtc.isValid() ? before.atUtc.toMSecsSinceEpoch() : kMin;
        m_until = after.atUtc.isValid() ? after.atUtc.toMSecsSinceEpoch() : kMax;
    } else if (!m_zone.hasDaylightTime()) {
        m_from = kMin;
        m_until = kMax;
    } else {
        // A zone that changes but cannot say when: ask every time.
        m_from = msecs;
        m_until = msecs + 1;
    }
}

} // namespace tarnwick
