#include "data/sync/sync_engine.h"

#include <QHash>

namespace tarnwick {

QList<FileEntry> SyncEngine::plan(const QList<FileEntry> &source, const QList<FileEntry> &target)
{
    // With two target entries of one name, the later one counts.
    QHash<QString, const FileEntry *> byName;
    byName.reserve(target.size());
    for (const FileEntry &entry : target)
        byName.insert(entry.name, &entry);

    QList<FileEntry> copies;
    for (const FileEntry &entry : source) {
        const FileEntry *there = byName.value(entry.name, nullptr);
        if (!there) {
            copies.append(entry);
            continue;
        }
        if (entry.isDir)
            continue;
        const bool newer = entry.modified && there->modified && *there->modified < *entry.modified;
        if (entry.size != there->size || newer)
            copies.append(entry);
    }
    return copies;
}

} // namespace tarnwick
