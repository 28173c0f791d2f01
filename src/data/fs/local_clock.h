#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <limits>

namespace tarnwick {

// Turns instants (milliseconds since the epoch) into local date-times for
// whole listings. A Qt::LocalTime date-time asks the C library for the zone
// on every conversion, which re-reads the zone file's status each time; here
// the system zone's offset is looked up once for each stretch between two of
// its transitions and the entries carry that offset, which is exact.
// One instance per listing and per thread.
class LocalClock {
public:
    QDateTime at(qint64 msecs)
    {
        if (msecs < m_from || msecs >= m_until)
            refresh(msecs);
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, m_offset);
    }

private:
    void refresh(qint64 msecs);

    QTimeZone m_zone = QTimeZone::systemTimeZone();
    int m_offset = 0;
    qint64 m_from = std::numeric_limits<qint64>::max();
    qint64 m_until = std::numeric_limits<qint64>::min();
};

} // namespace tarnwick
