#pragma once

#include "core/models/file_entry.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

enum class TransferKind { pull, push };

// What happens to an item whose name is taken in the target folder.
enum class ConflictChoice { replace, keepBoth, skip, merge, cancel };

// How a batch meets names already taken: the user is asked, or (the folder
// mirror, which has already sent what it replaces to the trash) a name taken
// by now is left alone.
enum class ConflictPolicy { ask, skip };

// The question put to the user while a batch waits.
struct TransferConflict {
    QString name;
    bool isDir = false; // the incoming item
    bool existingIsDir = false;
    // The two items at stake: what comes and what the target folder holds.
    FileEntry incoming;
    FileEntry existing;

    bool operator==(const TransferConflict &other) const = default;
};

// The batch under way, or the last one.
struct TransferState {
    TransferKind kind = TransferKind::pull;
    QString name;
    double fraction = 0;
    bool move = false;
    int index = 0;
    int total = 0;
    bool done = false;
    std::optional<QString> error;
    // Of the whole batch once done: false when any item failed its check.
    std::optional<bool> verified;

    // Bytes of the whole batch; total -1 while unknown.
    qint64 bytesDone = 0;
    qint64 bytesTotal = -1;
    double bytesPerSecond = 0; // smoothed; 0 while unknown
    qint64 secondsLeft = -1;
    int verifiedCount = 0;
    QStringList mismatched;
    int skipped = 0;
    // As planned before the first byte: the files (and links) of the whole
    // batch, those of them already at the target and those whose name is
    // taken there by something else.
    int itemsTotal = 0;
    int plannedThere = 0;
    int needAnswer = 0;
    // Files left alone so far because the target already had them.
    int alreadyThere = 0;
    int finished = 0; // top-level entries ended (copied, skipped or mismatched)
    bool cancelled = false;
    QString note; // "Retrying {name} (2 of 3)…"
    QString originalKept; // why a moved item's original stays
    // Copies compared with their originals by checksum, and with which one.
    int contentChecked = 0;
    QString digestName; // "SHA-256", "MD5"
    // Items whose copy has other bytes than the original (for a move, the original stays).
    QStringList differs;
    // Why some copies were checked by size only.
    QString contentUnchecked;
    std::optional<TransferConflict> conflict;
    // Into a folder of neither pane (files dragged out to another application).
    bool outsidePanes = false;

    bool operator==(const TransferState &other) const = default;
};

} // namespace tarnwick
