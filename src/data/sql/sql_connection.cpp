#include "data/sql/sql_connection.h"

#include "core/models/device_name.h"

#include <atomic>

namespace tarnwick {

QString sqlErrorText(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
}

QVariant notNullText(const QString &value)
{
    if (value.isNull())
        return QStringLiteral("");
    if (!QStringView(value).isValidUtf16())
        return encodeDeviceName(value);
    return value;
}

QString sqlText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return decodeDeviceName(value.toByteArray());
    return value.toString();
}

QSqlDatabase addSqliteConnection(const QString &namePrefix, const QString &path)
{
    static std::atomic<int> counter { 0 };
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), namePrefix + QString::number(++counter));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    return db;
}

void closeConnection(QSqlDatabase &db)
{
    if (!db.isValid())
        return;
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

} // namespace tarnwick
