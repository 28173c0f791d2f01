#pragma once

#include "core/models/file_entry.h"
#include "core/models/item_tree.h"
#include "features/browser/transfers/transfer_state.h"

#include <QCoroTask>
#include <QStringList>

namespace tarnwick {

// The item of `present` that `name` would land on, if any.
const FileEntry *findTaken(const QList<FileEntry> &present, const QString &name, bool caseInsensitive);

// The items of a target folder by name, matched as the folder matches names.
class TargetNames {
public:
    TargetNames(const QList<FileEntry> &present, bool caseInsensitive);
    // The item `name` would land on, if any (of two, the first).
    const FileEntry *find(const QString &name) const;
    void add(FileEntry entry);
    QStringList names() const;

private:
    QString key(const QString &name) const { return m_caseInsensitive ? name.toCaseFolded() : name; }
    bool m_caseInsensitive = false;
    QList<FileEntry> m_entries;
    QHash<QString, qsizetype> m_index;
};

// What the copy of a folder meets in its namesake at the target, judged
// from the two trees before a byte moves.
struct TreePlan {
    int files = 0; // files and links of the source tree
    int there = 0; // of them already at the target (alreadyThere)
    int conflicts = 0; // items whose name is taken there by something else
    // What lies below a folder of the source that the target has as a folder.
    struct Below {
        int files = 0;
        int conflicts = 0;
        int fresh = 0; // items the target lacks
        bool operator==(const Below &other) const = default;
    };
    // By the folder's path in the source tree ("" the top).
    QHash<QString, Below> below;
};
TreePlan planTree(const ItemTree &source, const ItemTree &target, bool caseInsensitive);

// "name (1).ext", "name (2).ext" …: the first not among `taken`.
QString keepBothName(const QString &name, bool isDir, const QStringList &taken, bool caseInsensitive);

// The folder on the computer compares names without regard to case. Reads
// the disk.
bool folderIgnoresCase(const QString &folder);

// Whether the target folder of a batch of this kind matches names without
// regard to case; a computer folder is asked on a worker.
QCoro::Task<bool> transferTargetIgnoresCase(TransferKind kind, QString folder);

} // namespace tarnwick
