#pragma once

#include "core/errors/errors.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>
#include <optional>

namespace tarnwick {

// One item of a folder tree, as a copy of the tree is checked against it.
struct TreeItem {
    enum class Kind { file, folder, link };
    Kind kind = Kind::file;
    qint64 size = -1; // of a file; -1 where none is known
    std::optional<QDateTime> modified;

    bool operator==(const TreeItem &other) const = default;
};

// Every item below a folder by its path there ("a/b.jpg").
using ItemTree = QHash<QString, TreeItem>;

// How far a walk goes. A link seen as the folder it leads to can make a tree
// endless (a link to its own folder) or as large as the disk (a link to "/").
struct TreeLimits {
    int maxDepth = 128;
    qsizetype maxItems = 1'000'000;
};

} // namespace tarnwick
