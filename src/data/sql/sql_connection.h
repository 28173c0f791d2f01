#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>

namespace tarnwick {

// SQLite's own words for a failure, else Qt's.
QString sqlErrorText(const QSqlError &error);

// A text to bind: never NULL (Qt binds a null QString as SQL NULL, which NOT
// NULL columns refuse), and exact. Phone names keep bytes that are not UTF-8
// as lone surrogates, and SQLite reads UTF-16 in pairs: it would fuse such a
// surrogate with the character after it, so that text is stored as its bytes.
QVariant notNullText(const QString &value);

// A text column read back: what notNullText stored, exactly.
QString sqlText(const QVariant &value);

// A connection of its own (a fresh name starting with `namePrefix`) to the
// SQLite file at `path`, not opened yet; a busy file is waited for up to 2 s.
QSqlDatabase addSqliteConnection(const QString &namePrefix, const QString &path);

// Closes the connection and forgets its name; nothing for an invalid one.
void closeConnection(QSqlDatabase &db);

} // namespace tarnwick
