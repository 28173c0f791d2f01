#pragma once

#include <QString>

namespace tarnwick {

// Parent folder of a device path without trailing "/" handling: "/a/b" -> "/a", "/a" -> "/".
QString posixParentPath(const QString &path);

// The last component of a path, "/" at the end ignored: "/a/b/" -> "b", "b" -> "b", "/" -> "".
QString posixFileName(QString path);

// A name as it can be shown on one line: control characters (a newline or a
// tab in a phone name) as their visible symbols, bytes that are not UTF-8 as
// the replacement character. For showing only; the name itself acts.
QString visibleName(QStringView name);

// "512 B", "1.5 KB", ... "2.0 TB"; "" for -1.
QString humanSize(qint64 size);

} // namespace tarnwick
