#pragma once

#include "core/models/file_entry.h"

#include <QDateTime>
#include <optional>

namespace tarnwick {

// Whether a file found at the target is taken for the one about to be copied
// there: the same size and modified times within 2 s of each other (file
// systems keep times to 2 s at worst). A phone lists times to the minute, so a
// time on a whole minute stands for any moment of that minute. Without a size
// or a time on either side nothing can be told, and the answer is no.
bool sameFile(qint64 size, const std::optional<QDateTime> &modified, qint64 otherSize,
    const std::optional<QDateTime> &otherModified);

// Both are files and sameFile holds for them.
bool alreadyThere(const FileEntry &source, const FileEntry &target);

} // namespace tarnwick
