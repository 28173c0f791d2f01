#pragma once

#include <QFile>
#include <QString>

namespace tarnwick {

// A file written under a hidden temporary name in the folder of its target and
// renamed over the target only by commit(), so a failed write never leaves a
// truncated file where a good one was. Destroyed without commit, it removes
// what it wrote. Not tied to a thread: usable by background workers.
class PartFile {
public:
    // Creates the temporary file next to `target`. Throws FileSystemException.
    explicit PartFile(QString target);
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    const QString &target() const { return m_target; }
    QString partPath() const { return m_file.fileName(); }

    // Throws FileSystemException when not all bytes were written.
    void write(const char *data, qint64 size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }

    // Closes the file and renames it over the target (replacing a file or a
    // symbolic link of that name, never following one). Throws FileSystemException.
    void commit();

    // Closes the file and renames it to the target without ever replacing
    // anything. When the name is taken: with keepBoth the file lands as
    // "name (1).ext", "name (2).ext"..., else it fails with "Target already
    // exists". Returns the path written. Throws FileSystemException.
    QString commitNoReplace(bool keepBoth);

    // For files that are only scratch space: closed, never renamed, removed on destruction.
    void closeScratch();

private:
    QString m_target;
    QFile m_file;
    bool m_committed = false;
};

// "photo (2).jpg" for ("photo.jpg", 2); a name without an extension, or one
// that starts with its only dot, takes the number at its end.
QString numberedName(const QString &name, int number);

// Renames `from` to folder/name without replacing anything, numbering the
// name as numberedName does while it is taken and keepBoth is set. Returns
// the path taken; throws FileSystemException ("Target already exists" when
// the name is taken and keepBoth is not set).
QString renameIntoFreeName(const QString &from, const QString &folder, const QString &name, bool keepBoth);

} // namespace tarnwick
