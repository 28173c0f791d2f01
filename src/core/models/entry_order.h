#pragma once

#include "core/models/file_entry.h"

#include <QList>

namespace tarnwick {

// The listing order shared by both sides: folders first, then by name compared
// in lower case, code unit by code unit. Stable.
QList<FileEntry> sortByNameFoldersFirst(QList<FileEntry> entries);

// The comparison behind it, for callers that sort their own containers.
bool nameOrderLess(const FileEntry &a, const FileEntry &b);

} // namespace tarnwick
