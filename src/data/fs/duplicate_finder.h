#pragma once

#include "core/models/file_entry.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace tarnwick {

// Files of one size whose whole contents have the same SHA-1 digest.
struct DuplicateSet {
    // 40 lower-case hexadecimal digits.
    QString sha1;
    // At least two, in listing order; size is the common size, modified none.
    QList<FileEntry> files;

    qint64 size() const { return files.isEmpty() ? 0 : files.first().size; }
    // What deleting all copies but one would free.
    qint64 wasted() const { return size() * (files.size() - 1); }

    bool operator==(const DuplicateSet &other) const = default;
};

// Finds identical files under one computer folder. Links are never followed
// nor counted, empty files never reported, and only files that share their
// size with another file are read at all.
//
// Files of one size are read side by side in large blocks: a file leaves as
// soon as its content so far differs from every other file of its size, so
// files that differ early cost one small first block each, and no byte is
// read twice. The digests are those of the whole content.
class DuplicateFinder {
public:
    // The sets under the folder, largest wasted space first; empty when the
    // folder does not exist. Runs on a worker thread. Fails with a
    // FileSystemException when the listing itself fails (a subfolder that
    // may not be read); a file that cannot be read is skipped.
    static QCoro::Task<QList<DuplicateSet>> scan(QString folder);

    // The same work on the calling thread.
    static QList<DuplicateSet> scanBlocking(const QString &folder);

    // Bytes read from each candidate before files are compared side by side.
    static constexpr qint64 kFirstBlock = 4096;
};

} // namespace tarnwick
