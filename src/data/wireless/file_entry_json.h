#pragma once

// The companion app's JSON form of FileEntry: one object per entry with the
// keys "name", "path", "isDir", "size" and "modified".

#include "core/models/file_entry.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>

namespace tarnwick {

// Reads one entry (location device). Throws AppException on any missing key or
// type mismatch; "size" and "modified" may be missing or null.
FileEntry fileEntryFromJson(const QJsonValue &value);

// Reads a whole "/list" answer: UTF-8 text holding an array of entry objects.
// Any malformed byte, parse error or bad element fails the whole listing.
QList<FileEntry> fileEntriesFromJson(const QByteArray &utf8);

// Compact JSON text with exactly the keys "name", "path", "isDir", "size",
// "modified", in that order (a QJsonObject would sort them); "modified" is whole
// milliseconds since the epoch, or null.
QByteArray fileEntryToJson(const FileEntry &entry);

} // namespace tarnwick
