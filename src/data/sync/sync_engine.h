#pragma once

#include "core/models/file_entry.h"

#include <QList>
#include <optional>

namespace tarnwick {

// One source item the mirror copies.
struct SyncStep {
    FileEntry source;
    // The target's older file of that name, which the copy replaces; none
    // for an item the target does not have.
    std::optional<FileEntry> replaces;

    bool operator==(const SyncStep &other) const = default;
};

struct SyncPlan {
    // In source order.
    QList<SyncStep> steps;
    // Source files that differ from their namesake at the target but are not
    // provably newer than it: the target's is later, or a time is missing.
    QList<FileEntry> newerOnTarget;

    qsizetype newCount() const;
    qsizetype replaceCount() const;
    QList<FileEntry> sources() const;

    bool operator==(const SyncPlan &other) const = default;
};

// Chooses what a one-way mirror of one folder level copies. Pure: it judges
// the two listings as given and touches nothing.
class SyncEngine {
public:
    // Names match as the target folder matches them: without regard to case
    // when `caseInsensitive`; of two target entries of one name the later
    // counts. A source item with no namesake is copied (a folder whole). A
    // file already there (alreadyThere: what a copy batch skips) is left
    // alone. Otherwise a source file replaces its namesake only when that is a file strictly
    // older than it; times count to the minute, as a phone lists them. Of the
    // rest, a file of the same size counts as unchanged and one of another
    // size is left alone and listed in newerOnTarget. A folder present on
    // both sides is not entered, and a file never replaces a folder nor a
    // folder a file.
    static SyncPlan plan(const QList<FileEntry> &source, const QList<FileEntry> &target, bool caseInsensitive);
};

} // namespace tarnwick
