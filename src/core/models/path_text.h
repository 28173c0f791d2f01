#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

namespace tarnwick {

// Parent folder of a device path without trailing "/" handling: "/a/b" -> "/a", "/a" -> "/".
QString posixParentPath(const QString &path);

// The last component of a path, "/" at the end ignored: "/a/b/" -> "b", "b" -> "b", "/" -> "".
QString posixFileName(QString path);

// A name inside a folder: "/a" + "b" -> "/a/b", "/" + "b" -> "/b".
QString posixJoin(const QString &folder, const QString &name);

// Whether a name from outside (a phone's listing, an archive) may stand for
// one item of a folder: not empty, not "." or "..", no "/" and no NUL. Any
// other name would name another place.
bool isPlainName(QStringView name);

// A name as it can be shown on one line: a newline in a phone name as "↵", a
// tab as "→", other control characters and bytes that are not UTF-8 as the
// replacement character. For showing only; the name itself acts.
QString visibleName(QStringView name);

// "512 B", "1.5 KB", ... "2.0 TB"; "" for -1.
QString humanSize(qint64 size);

// A time as every list shows it (the panes' column, the trash, the conflict
// question): the locale's short date and time, in local time; "" for none.
QString listTime(const QDateTime &time);

} // namespace tarnwick
