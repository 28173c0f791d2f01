#pragma once

#include "core/models/file_entry.h"
#include "core/models/path_text.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace tarnwick {

enum class PaneSide { computer, device };
enum class SortKey { name, size, modified, type };

// What one pane shows. Device folders always end in "/".
struct PaneState {
    QString path;
    QList<FileEntry> entries;
    bool loading = false;
    std::optional<QString> error;
    QSet<QString> selected;
    SortKey sortKey = SortKey::name;
    bool sortAsc = true;
    // Only entries whose names hold this text are shown (case-folded); it
    // belongs to the folder it was typed in.
    QString filter;
    // Names starting with "." are shown.
    bool showHidden = false;

    QList<FileEntry> selectedEntries() const;
    bool operator==(const PaneState &other) const = default;

    static PaneState noDevice();
};

// The pane's order: folders first in both directions, then by the key, then by
// lower-cased name; descending negates all but the folders-first rule. Stable;
// by name upwards it is the listing order (sortByNameFoldersFirst).
QList<FileEntry> sortEntries(const QList<FileEntry> &entries, SortKey key, bool ascending);
// The same order, moving the entries out of a list that is no longer needed.
QList<FileEntry> sortEntries(QList<FileEntry> &&entries, SortKey key, bool ascending);

// Extension used by the type sort: after the last ".", lower-cased; "" when
// there is no dot or it is the first character.
QString extensionOf(const QString &name);

// The naming rule of batch renaming: {name} is the name without its suffix
// (folders are never split), {n} the number padded with zeros to `width`.
QString buildBatchName(const QString &pattern, const QString &name, bool isDir, int number, int width);

// Size as display text: "" for folders and negative sizes, else B/KB/MB/GB/TB.
QString humanSize(const FileEntry &entry);

} // namespace tarnwick
