#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

struct ZipExtraction {
    int written = 0; // files and folders created or replaced
    int skipped = 0; // entries refused: outside the folder, absolute, links, or names the disk refused
    QStringList reasons; // one "{entry}: {why}" per skipped entry
};

// Unpacks the ZIP archive at `zipPath` into `destDir`, entry by entry in archive
// order. A file entry replaces a same-named file, written under a temporary name
// and renamed when complete. Entries whose target would not be a plain path
// inside `destDir` are skipped: absolute names, names that climb out with "..",
// symbolic-link entries, and paths that would pass through an existing
// symbolic link. Blocking; meant for a background worker. Throws AppException
// for an unreadable archive and FileSystemException for a write failure.
// With `onlyUnder` set, only the entries "{onlyUnder}/..." are taken; the
// others are skipped. A name the disk refuses (too long, invalid) is skipped
// and the rest go on.
ZipExtraction extractZip(const QString &zipPath, const QString &destDir, const QString &onlyUnder = {});

} // namespace tarnwick
