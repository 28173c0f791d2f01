#pragma once

#include "core/models/file_entry.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace tarnwick {

// The folder directly under a phone's storage root that holds what was trashed
// there. It is never part of a listing, on either side.
inline constexpr char kPhoneTrashFolderName[] = ".AndroidTarnwickTrash";

// One record of the trash store, as the rest of the system sees it.
struct TrashItem {
    qint64 id = 0;
    FileLocation location = FileLocation::computer;
    QString name;
    QString originalPath;
    QString trashedPath;
    bool isDir = false;
    // As the listing gave it; -1 for folders and where none was known.
    qint64 size = -1;
    QDateTime deletedAt;
    // For phone items: the id of the device it was trashed on.
    std::optional<QString> deviceSerial;

    bool operator==(const TrashItem &other) const = default;
};

} // namespace tarnwick
