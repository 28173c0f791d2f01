#pragma once

#include <QString>

namespace tarnwick {

struct ZipExtraction {
    int written = 0; // files and folders created or replaced
    int skipped = 0; // entries refused: outside the folder, absolute, or links
};

// Unpacks the ZIP archive at `zipPath` into `destDir`, entry by entry in archive
// order. A file entry replaces a same-named file, written under a temporary name
// and renamed when complete. Entries whose target would not be a plain path
// inside `destDir` are skipped: absolute names, names that climb out with "..",
// symbolic-link entries, and paths that would pass through an existing
// symbolic link. Blocking; meant for a background worker. Throws AppException
// for an unreadable archive and FileSystemException for a write failure.
ZipExtraction extractZip(const QString &zipPath, const QString &destDir);

} // namespace tarnwick
