#include "core/models/file_entry.h"

namespace tarnwick {

QString fileLocationName(FileLocation location)
{
    return location == FileLocation::device ? QStringLiteral("device") : QStringLiteral("computer");
}

std::optional<FileLocation> fileLocationFromString(const QString &text)
{
    if (text == QLatin1String("device"))
        return FileLocation::device;
    if (text == QLatin1String("computer"))
        return FileLocation::computer;
    return std::nullopt;
}

QString describe(const FileEntry &entry)
{
    return QStringLiteral("FileEntry(%1, %2, isDir: %3, %4, size: %5, modified: %6)")
        .arg(entry.path, entry.name, entry.isDir ? QStringLiteral("true") : QStringLiteral("false"),
            fileLocationName(entry.location), QString::number(entry.size),
            entry.modified ? entry.modified->toString(Qt::ISODateWithMs) : QStringLiteral("none"));
}

} // namespace tarnwick
