#include "core/models/same_file.h"

#include <algorithm>

namespace tarnwick {

namespace {

constexpr qint64 kToleranceMs = 2000;
constexpr qint64 kMinuteMs = 60000;

bool onWholeMinute(qint64 ms)
{
    return ms % kMinuteMs == 0;
}

} // namespace

bool sameFile(qint64 size, const std::optional<QDateTime> &modified, qint64 otherSize,
    const std::optional<QDateTime> &otherModified)
{
    if (size < 0 || size != otherSize)
        return false;
    if (!modified || !otherModified || !modified->isValid() || !otherModified->isValid())
        return false;
    const qint64 a = modified->toMSecsSinceEpoch();
    const qint64 b = otherModified->toMSecsSinceEpoch();
    // Only a time finer than the other's is read into the other's minute:
    // two times both listed to the minute are compared as they are.
    const qint64 aLast = onWholeMinute(a) && !onWholeMinute(b) ? a + kMinuteMs - 1 : a;
    const qint64 bLast = onWholeMinute(b) && !onWholeMinute(a) ? b + kMinuteMs - 1 : b;
    const qint64 gap = std::max<qint64>({ 0, b - aLast, a - bLast });
    return gap <= kToleranceMs;
}

bool alreadyThere(const FileEntry &source, const FileEntry &target)
{
    return !source.isDir && !target.isDir && sameFile(source.size, source.modified, target.size, target.modified);
}

} // namespace tarnwick
