#pragma once

#include "core/models/file_entry.h"

#include <QString>


namespace tarnwick {

// One record of the trash store, as the rest of the system sees it.
struct TrashItem {
    qint64 id = 0;
    FileLocation location = FileLocation::computer;
    QString name;
    QString originalPath;
    QString trashedPath;
    bool isDir = false;

    bool operator==(const TrashItem &other) const = default;
};

} // namespace tarnwick
