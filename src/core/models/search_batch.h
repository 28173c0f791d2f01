#pragma once

#include "core/models/file_entry.h"

#include <QList>
#include <QStringList>
#include <chrono>

namespace tarnwick {

// How far a search of the phone may go. A search stops at whichever it meets
// first; what it found until then stays found.
struct SearchLimits {
    int maxResults = 1000;
    // Levels below the searched folder: its own entries are level 1.
    int maxDepth = 24;
    // Folders listed one by one (the companion walk); adb's find has no need.
    int maxFolders = 5000;
    std::chrono::milliseconds timeLimit { 120000 };
};

// Entries found since the previous batch. The last batch of a search says how
// it ended; earlier ones have `end` none.
struct SearchBatch {
    enum class End { none, complete, capped, timedOut };

    QList<FileEntry> found;
    // What the phone said about folders inside the searched one that it would
    // not let us read; the search went on without them.
    QStringList unreadable;
    End end = End::none;
};

} // namespace tarnwick
