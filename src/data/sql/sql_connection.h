#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace tarnwick {

// SQLite's own words for a failure, else Qt's.
QString sqlErrorText(const QSqlError &error);

// Qt binds a null QString as SQL NULL, which NOT NULL columns refuse.
QString notNullText(const QString &value);

// A connection of its own (a fresh name starting with `namePrefix`) to the
// SQLite file at `path`, not opened yet; a busy file is waited for up to 2 s.
QSqlDatabase addSqliteConnection(const QString &namePrefix, const QString &path);

// Closes the connection and forgets its name; nothing for an invalid one.
void closeConnection(QSqlDatabase &db);

} // namespace tarnwick
