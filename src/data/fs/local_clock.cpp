#include "data/fs/local_clock.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tarnwick {

namespace {

constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMsecsPerDay = 86400000;
constexpr qint64 kUnixEpochJulianDay = 2440588;
// Beyond about 25 million years either way the millisecond arithmetic below
// could overflow; such dates take the C library's way.
constexpr qint64 kFarDays = qint64(9'000'000'000);

bool contains(qint64 from, qint64 until, qint64 msecs)
{
    return msecs >= from && msecs < until;
}

} // namespace

// Whether an instant of the stretch is within its margin of either end,
// where a wall-clock reading may also belong to the neighbouring stretch.
bool LocalClock::nearEnd(const Stretch &stretch, qint64 instant)
{
    if (stretch.from != kMin && instant - stretch.from < stretch.margin)
        return true;
    return stretch.until != kMax && stretch.until - instant <= stretch.margin;
}

QDateTime LocalClock::at(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, stretchAt(msecs).offset);
}

std::optional<QDateTime> LocalClock::fromLocal(QDate date, QTime time)
{
    if (date.isValid() && time.isValid()) {
        const qint64 day = date.toJulianDay() - kUnixEpochJulianDay;
        if (day > -kFarDays && day < kFarDays) {
            int offset = 0;
            const qint64 local = day * kMsecsPerDay + time.msecsSinceStartOfDay();
            if (const std::optional<qint64> instant = plainInstant(local, &offset))
                return QDateTime::fromMSecsSinceEpoch(*instant, Qt::OffsetFromUTC, offset);
            // Near a clock change: the C library decides, and the reading
            // keeps the wall-clock time as given.
            const QDateTime exact(date, time);
            if (!exact.isValid())
                return std::nullopt;
            const int exactOffset = exact.offsetFromUtc();
            return QDateTime::fromMSecsSinceEpoch(local - qint64(exactOffset) * 1000, Qt::OffsetFromUTC, exactOffset);
        }
    }
    const QDateTime exact(date, time);
    if (!exact.isValid())
        return std::nullopt;
    return exact;
}

qint64 LocalClock::msecsOf(const QDateTime &dateTime)
{
    if (dateTime.timeSpec() == Qt::LocalTime && dateTime.isValid()) {
        const QDate date = dateTime.date();
        const qint64 day = date.toJulianDay() - kUnixEpochJulianDay;
        if (day > -kFarDays && day < kFarDays) {
            int offset = 0;
            if (const std::optional<qint64> instant
                = plainInstant(day * kMsecsPerDay + dateTime.time().msecsSinceStartOfDay(), &offset))
                return *instant;
        }
    }
    return dateTime.toMSecsSinceEpoch();
}

std::optional<qint64> LocalClock::plainInstant(qint64 localMsecs, int *offset)
{
    // Guess with the offset last used, then with the offset of the guess.
    int guess = m_last >= 0 ? m_stretches[m_last].offset : m_scratch.offset;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const qint64 candidate = localMsecs - qint64(guess) * 1000;
        const Stretch &stretch = stretchAt(candidate);
        const qint64 instant = localMsecs - qint64(stretch.offset) * 1000;
        if (contains(stretch.from, stretch.until, instant)) {
            // Far enough from both ends that no other offset gives the same reading.
            if (nearEnd(stretch, instant))
                return std::nullopt;
            *offset = stretch.offset;
            return instant;
        }
        guess = stretch.offset;
    }
    return std::nullopt;
}

const LocalClock::Stretch &LocalClock::stretchAt(qint64 msecs)
{
    if (m_last >= 0 && contains(m_stretches[m_last].from, m_stretches[m_last].until, msecs))
        return m_stretches[m_last];
    const auto after = std::upper_bound(
        m_stretches.begin(), m_stretches.end(), msecs, [](qint64 value, const Stretch &s) { return value < s.from; });
    if (after != m_stretches.begin() && contains((after - 1)->from, (after - 1)->until, msecs)) {
        m_last = (after - 1) - m_stretches.begin();
        return m_stretches[m_last];
    }
    const Stretch found = lookUp(msecs);
    if (!found.lasting) {
        // The zone cannot say when it changes: nothing worth keeping.
        m_scratch = found;
        m_last = -1;
        return m_scratch;
    }
    const auto inserted = m_stretches.insert(after, found);
    m_last = inserted - m_stretches.begin();
    return *inserted;
}

LocalClock::Stretch LocalClock::lookUp(qint64 msecs)
{
    if (!m_zone)
        m_zone = QTimeZone::systemTimeZone();
    const QTimeZone &zone = *m_zone;
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    Stretch s { msecs, msecs + 1, zone.offsetFromUtc(instant), 0, true };
    if (zone.hasTransitions()) {
        // previousTransition() is strictly before its argument.
        const QTimeZone::OffsetData before = zone.previousTransition(instant.addMSecs(1));
        const QTimeZone::OffsetData after = zone.nextTransition(instant);
        s.from = before.atUtc.isValid() ? before.atUtc.toMSecsSinceEpoch() : kMin;
        s.until = after.atUtc.isValid() ? after.atUtc.toMSecsSinceEpoch() : kMax;
        qint64 widest = 0;
        if (s.from != kMin)
            widest = std::abs(zone.offsetFromUtc(before.atUtc.addMSecs(-1)) - s.offset);
        if (s.until != kMax)
            widest = std::max<qint64>(widest, std::abs(after.offsetFromUtc - s.offset));
        s.margin = widest * 1000;
    } else if (!zone.hasDaylightTime()) {
        s.from = kMin;
        s.until = kMax;
    } else {
        // The zone changes but cannot say when: ask every time.
        s.lasting = false;
    }
    return s;
}

} // namespace tarnwick
