#pragma once

#include "core/models/file_entry.h"

#include <QList>

namespace tarnwick {

// Chooses what a one-way mirror of one folder level copies. Pure: it judges
// the two listings as given and touches nothing.
class SyncEngine {
public:
    // The source entries to copy, in source order: every entry with no
    // namesake in the target (names match exactly, case included), and every
    // file whose namesake differs in size or is strictly older. A folder
    // present on both sides is not entered.
    static QList<FileEntry> plan(const QList<FileEntry> &source, const QList<FileEntry> &target);
};

} // namespace tarnwick
