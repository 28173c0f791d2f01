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

// Reads a whole "/list" answer of `folder`: UTF-8 text holding an array of
// entry objects. Any malformed byte, parse error or bad element fails the
// whole listing. An entry is kept only when its name is a plain name and its
// path exactly the folder, "/", and that name: the phone must not choose
// where on the computer a copy lands, nor show one item under another's
// path. The others are left out, each with a warning in the log.
QList<FileEntry> fileEntriesFromJson(const QByteArray &utf8, const QString &folder);

// Compact JSON text with exactly the keys "name", "path", "isDir", "size",
// "modified", in that order (a QJsonObject would sort them); "modified" is whole
// milliseconds since the epoch, or null.
QByteArray fileEntryToJson(const FileEntry &entry);

} // namespace tarnwick
