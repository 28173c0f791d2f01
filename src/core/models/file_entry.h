#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <optional>

namespace tarnwick {

enum class FileLocation { device, computer };

QString fileLocationName(FileLocation location);
// Parses the value name ("device" / "computer"); none for anything else.
std::optional<FileLocation> fileLocationFromString(const QString &text);

// One file or folder on either side. Sizes are -1 when there is none (always for folders).
struct FileEntry {
    QString path;
    QString name;
    bool isDir = false;
    FileLocation location = FileLocation::computer;
    qint64 size = -1;
    std::optional<QDateTime> modified;

    bool operator==(const FileEntry &other) const = default;
};

QString describe(const FileEntry &entry);

} // namespace tarnwick

// Lists of entries grow and shift by moving bytes: every member may be moved so.
Q_DECLARE_TYPEINFO(tarnwick::FileEntry, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(tarnwick::FileEntry)
