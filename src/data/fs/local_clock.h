#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <optional>
#include <vector>

namespace tarnwick {

// Converts between instants and local wall-clock times for whole listings.
// A Qt::LocalTime date-time asks the C library for the zone on every
// conversion, which re-reads the zone file's status each time; here the
// system zone's offset is looked up once for each stretch between two of its
// transitions, and the date-times made carry that offset, which is exact.
// Wall-clock readings close to a clock change (where one may be skipped or
// repeated) are still left to the C library, so they read as before.
// One instance per listing and per thread.
class LocalClock {
public:
    // The local date-time of an instant.
    QDateTime at(qint64 msecs);

    // The wall-clock reading `date` `time` in the local zone, as
    // QDateTime(date, time) reads it; none for a reading the clocks skip.
    std::optional<QDateTime> fromLocal(QDate date, QTime time);

    // The same instant as dateTime.toMSecsSinceEpoch(), without asking the C
    // library for local times away from clock changes.
    qint64 msecsOf(const QDateTime &dateTime);

private:
    // UTC instants [from, until) share one offset. Wall-clock readings of
    // instants nearer than `margin` to either end may also belong to the
    // neighbouring stretch.
    struct Stretch {
        qint64 from;
        qint64 until;
        int offset;
        qint64 margin;
        bool lasting; // worth keeping for later look-ups
    };

    static bool nearEnd(const Stretch &stretch, qint64 instant);
    const Stretch &stretchAt(qint64 msecs);
    Stretch lookUp(qint64 msecs);
    // The one instant of a local reading (milliseconds of wall-clock time
    // since 1970-01-01 00:00) when it lies well inside a stretch.
    std::optional<qint64> plainInstant(qint64 localMsecs, int *offset);

    std::optional<QTimeZone> m_zone;
    std::vector<Stretch> m_stretches; // sorted, disjoint
    qsizetype m_last = -1;
    Stretch m_scratch {};
};

} // namespace tarnwick
