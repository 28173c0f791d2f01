#include "data/sync/sync_engine.h"

#include "core/models/same_file.h"

#include <QHash>
#include <algorithm>

namespace tarnwick {

namespace {

// A phone lists times to the minute; a computer to the millisecond. Compared
// finer, a phone file saved seconds after its computer namesake would look
// older than it.
std::optional<qint64> minuteOf(const std::optional<QDateTime> &time)
{
    if (!time || !time->isValid())
        return std::nullopt;
    const qint64 ms = time->toMSecsSinceEpoch();
    return ms >= 0 ? ms / 60000 : -((-ms + 59999) / 60000);
}

} // namespace

qsizetype SyncPlan::newCount() const
{
    return std::count_if(steps.cbegin(), steps.cend(), [](const SyncStep &step) { return !step.replaces; });
}

qsizetype SyncPlan::replaceCount() const
{
    return steps.size() - newCount();
}

QList<FileEntry> SyncPlan::sources() const
{
    QList<FileEntry> entries;
    entries.reserve(steps.size());
    for (const SyncStep &step : steps)
        entries.append(step.source);
    return entries;
}

SyncPlan SyncEngine::plan(const QList<FileEntry> &source, const QList<FileEntry> &target, bool caseInsensitive)
{
    const auto key = [caseInsensitive](const QString &name) { return caseInsensitive ? name.toCaseFolded() : name; };
    QHash<QString, const FileEntry *> byName;
    byName.reserve(target.size());
    for (const FileEntry &entry : target)
        byName.insert(key(entry.name), &entry);

    SyncPlan plan;
    for (const FileEntry &entry : source) {
        const FileEntry *there = byName.value(key(entry.name), nullptr);
        if (!there) {
            plan.steps.append(SyncStep { entry, std::nullopt });
            continue;
        }
        if (entry.isDir || there->isDir || alreadyThere(entry, *there))
            continue;
        const std::optional<qint64> mine = minuteOf(entry.modified);
        const std::optional<qint64> theirs = minuteOf(there->modified);
        if (mine && theirs && *theirs < *mine)
            plan.steps.append(SyncStep { entry, *there });
        else if (entry.size != there->size)
            plan.newerOnTarget.append(entry);
    }
    return plan;
}

} // namespace tarnwick
