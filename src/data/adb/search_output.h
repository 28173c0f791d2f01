#pragma once

#include "core/models/file_entry.h"

#include <QString>
#include <QStringView>
#include <optional>

// Pure functions for a search on the phone: the name pattern that goes to its
// `find`, and the lines that come back.
namespace tarnwick::adb {

// The `find -iname` pattern that matches names holding `text` anywhere: the
// text between two "*", with "*", "?", "[" and "\" escaped so that they match
// themselves.
QString substringPattern(QStringView text);

// One line of `find ... -exec ls -ladLb {} +`: the long form of ls with the
// whole escaped path as its name. None for any other line, for a path that
// cannot be read exactly, and for a path that does not lie strictly below
// `folderPrefix` (a folder with one trailing "/").
std::optional<FileEntry> parseFoundLine(QStringView line, const QString &folderPrefix);

} // namespace tarnwick::adb
