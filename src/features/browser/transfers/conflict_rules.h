#pragma once

#include "core/models/file_entry.h"
#include "features/browser/transfers/transfer_state.h"

#include <QCoroTask>
#include <QStringList>

namespace tarnwick {

// The item of `present` that `name` would land on, if any.
const FileEntry *findTaken(const QList<FileEntry> &present, const QString &name, bool caseInsensitive);

// "name (1).ext", "name (2).ext" …: the first not among `taken`.
QString keepBothName(const QString &name, bool isDir, const QStringList &taken, bool caseInsensitive);

// The folder on the computer compares names without regard to case. Reads
// the disk.
bool folderIgnoresCase(const QString &folder);

// Whether the target folder of a batch of this kind matches names without
// regard to case; a computer folder is asked on a worker.
QCoro::Task<bool> transferTargetIgnoresCase(TransferKind kind, QString folder);

} // namespace tarnwick
