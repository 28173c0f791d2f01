#pragma once

#include "core/models/file_entry.h"
#include "core/models/item_tree.h"

#include <QCoroTask>
#include <functional>
#include <memory>

namespace tarnwick {

class CancelToken;

using FolderLister = std::function<QCoro::Task<QList<FileEntry>>(QString)>;

// A tree by its listings, one folder at a time. Listings type a link by what
// it leads to, so one that leads back up looks like a folder without end: the
// walk looks at `cancel` before every folder and stops past `limits`. With a
// guide (the original of a copy) it enters only the folders the guide has as
// folders, so the copy of a link is never walked into.
QCoro::Task<ItemTree> listTree(
    FolderLister list, QString root, std::shared_ptr<CancelToken> cancel, TreeLimits limits, const ItemTree *guide);

// Every item of the original has its counterpart in the copy, files of the
// same size where both sides know one. What a link became in the copy
// depends on the tool and the phone: only its name must be there.
bool treeCopied(const ItemTree &original, const ItemTree &copy);

// The bytes of the tree's files whose size is known.
qint64 treeBytes(const ItemTree &tree);

} // namespace tarnwick
