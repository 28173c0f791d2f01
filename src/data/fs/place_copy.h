#pragma once

#include "core/errors/errors.h"

#include <QString>
#include <optional>

namespace tarnwick {

// Landing a finished copy on the computer. Plain functions that touch the
// disk: call them from a worker.

// A hidden name in `folder` for a copy of `name` under way, short enough to
// stay within the name limit whatever the name's length. Also used for
// phone-side temporaries ("/" separated).
QString temporaryBeside(const QString &folder, const QString &name);
// Whether a name is one temporaryBeside() makes, exactly.
bool isTemporaryName(const QString &name);

// Removes a file, a link or a whole folder (a link's target stays).
bool removeTree(const QString &path);

// Moves a finished copy to `target`. Only a file ever replaces, only a file,
// in one step, and only when `replace` is set; otherwise an existing item
// fails with "Target already exists". The temporary is gone afterwards.
std::optional<FileSystemException> placeCopy(const QString &temporary, const QString &target, bool replace);

} // namespace tarnwick
