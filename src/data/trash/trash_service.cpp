#include "data/trash/trash_service.h"

#include "core/errors/errors.h"
#include "core/logging/log_categories.h"
#include "data/sql/sql_connection.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

namespace tarnwick {

namespace {

constexpr const char *kCreateTable = "CREATE TABLE IF NOT EXISTS trash ("
                                     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "location TEXT NOT NULL, "
                                     "name TEXT NOT NULL, "
                                     "original_path TEXT NOT NULL, "
                                     "trashed_path TEXT NOT NULL, "
                                     "is_dir INTEGER NOT NULL, "
                                     "size INTEGER NOT NULL, "
                                     "deleted_at INTEGER NOT NULL, "
                                     "device_serial TEXT)";
// A record listed here was written before its item was moved and is not yet
// known to be in the trash folder. A table of its own, so "trash" keeps its
// columns.
constexpr const char *kCreatePending = "CREATE TABLE IF NOT EXISTS trash_pending (id INTEGER PRIMARY KEY)";
// Names of phones by device id, apart from the records for the same reason.
constexpr const char *kCreateDevices
    = "CREATE TABLE IF NOT EXISTS trash_devices (device_id TEXT PRIMARY KEY, name TEXT NOT NULL)";
constexpr const char *kRememberDevice = "INSERT OR REPLACE INTO trash_devices (device_id, name) VALUES (?, ?)";
constexpr const char *kSelectDevices = "SELECT device_id, name FROM trash_devices";
constexpr const char *kInsertPending = "INSERT INTO trash_pending (id) VALUES (?)";
constexpr const char *kDeletePending = "DELETE FROM trash_pending WHERE id = ?";
constexpr const char *kSelectPending = "SELECT * FROM trash WHERE id IN (SELECT id FROM trash_pending) ORDER BY id";
constexpr const char *kInsert
    = "INSERT INTO trash (location, name, original_path, trashed_path, is_dir, size, deleted_at, device_serial) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char *kSelectAll = "SELECT * FROM trash ORDER BY deleted_at DESC";
constexpr const char *kDelete = "DELETE FROM trash WHERE id = ?";

AppException storeError(const QString &what, const QSqlError &error)
{
    return AppException(what + QStringLiteral(": ") + sqlErrorText(error));
}

} // namespace

TrashService::TrashService(QString path, QString trashDir, const QSqlDatabase &db)
    : m_path(std::move(path))
    , m_trashDir(std::move(trashDir))
    , m_db(db)
{
}

TrashService::~TrashService()
{
    closeConnection(m_db);
}

QCoro::Task<std::shared_ptr<TrashService>> TrashService::open()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        throw AppException(QStringLiteral("The application support folder is unknown"));
    if (!QDir().mkpath(folder))
        throw FileSystemException(QStringLiteral("Creation failed"), folder);
    co_return openIn(folder);
}

std::shared_ptr<TrashService> TrashService::openIn(const QString &supportFolder)
{
    const QDir folder(supportFolder);
    const QString path = folder.filePath(QLatin1String(kFileName));
    qCDebug(lcDb).noquote() << "trash records" << path;
    QSqlDatabase db = addSqliteConnection(QStringLiteral("tarnwick_trash_"), path);
    QSqlError failure;
    if (!db.open()) {
        failure = db.lastError();
    } else {
        QSqlQuery query(db);
        if (!query.exec(QString::fromLatin1(kCreateTable)) || !query.exec(QString::fromLatin1(kCreatePending))
            || !query.exec(QString::fromLatin1(kCreateDevices)))
            failure = query.lastError();
    }
    if (failure.isValid()) {
        closeConnection(db);
        throw AppException(QStringLiteral("The trash records in %1 cannot be opened (%2). The file was left "
                                          "untouched, since it is the only record of where trashed items "
                                          "came from.")
                               .arg(QDir::toNativeSeparators(path), sqlErrorText(failure)));
    }
    return std::shared_ptr<TrashService>(new TrashService(path, folder.filePath(QLatin1String(kTrashFolderName)), db));
}

qint64 TrashService::add(FileLocation location, const QString &name, const QString &originalPath,
    const QString &trashedPath, bool isDir, qint64 size, const QDateTime &deletedAt,
    const std::optional<QString> &deviceSerial)
{
    return insert(false, location, name, originalPath, trashedPath, isDir, size, deletedAt, deviceSerial);
}

qint64 TrashService::addPending(FileLocation location, const QString &name, const QString &originalPath,
    const QString &trashedPath, bool isDir, qint64 size, const QDateTime &deletedAt,
    const std::optional<QString> &deviceSerial)
{
    return insert(true, location, name, originalPath, trashedPath, isDir, size, deletedAt, deviceSerial);
}

qint64 TrashService::insert(bool pending, FileLocation location, const QString &name, const QString &originalPath,
    const QString &trashedPath, bool isDir, qint64 size, const QDateTime &deletedAt,
    const std::optional<QString> &deviceSerial)
{
    const QString what = QStringLiteral("Could not record the trashed item");
    if (pending && !m_db.transaction())
        throw storeError(what, m_db.lastError());
    try {
        QSqlQuery query(m_db);
        if (!query.prepare(QString::fromLatin1(kInsert)))
            throw storeError(what, query.lastError());
        query.bindValue(0, fileLocationName(location));
        query.bindValue(1, notNullText(name));
        query.bindValue(2, notNullText(originalPath));
        query.bindValue(3, notNullText(trashedPath));
        query.bindValue(4, isDir ? 1 : 0);
        query.bindValue(5, size);
        query.bindValue(6, deletedAt.toMSecsSinceEpoch());
        query.bindValue(7, deviceSerial ? QVariant(notNullText(*deviceSerial)) : QVariant());
        if (!query.exec())
            throw storeError(what, query.lastError());
        const qint64 id = query.lastInsertId().toLongLong();
        if (pending) {
            QSqlQuery mark(m_db);
            if (!mark.prepare(QString::fromLatin1(kInsertPending)))
                throw storeError(what, mark.lastError());
            mark.bindValue(0, id);
            if (!mark.exec())
                throw storeError(what, mark.lastError());
            if (!m_db.commit())
                throw storeError(what, m_db.lastError());
        }
        return id;
    } catch (...) {
        if (pending)
            m_db.rollback();
        throw;
    }
}

void TrashService::markDone(qint64 id)
{
    QSqlQuery query(m_db);
    if (!query.prepare(QString::fromLatin1(kDeletePending)))
        throw storeError(QStringLiteral("Could not record the trashed item"), query.lastError());
    query.bindValue(0, id);
    if (!query.exec())
        throw storeError(QStringLiteral("Could not record the trashed item"), query.lastError());
}

QList<TrashItem> TrashService::all() const
{
    return select(QString::fromLatin1(kSelectAll));
}

QList<TrashItem> TrashService::pending() const
{
    return select(QString::fromLatin1(kSelectPending));
}

QList<TrashItem> TrashService::select(const QString &statement) const
{
    const QString what = QStringLiteral("Could not read the trash records");
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(statement))
        throw storeError(what, query.lastError());
    const QSqlRecord columns = query.record();
    const int id = columns.indexOf(QStringLiteral("id"));
    const int location = columns.indexOf(QStringLiteral("location"));
    const int name = columns.indexOf(QStringLiteral("name"));
    const int originalPath = columns.indexOf(QStringLiteral("original_path"));
    const int trashedPath = columns.indexOf(QStringLiteral("trashed_path"));
    const int isDir = columns.indexOf(QStringLiteral("is_dir"));
    const int size = columns.indexOf(QStringLiteral("size"));
    const int deletedAt = columns.indexOf(QStringLiteral("deleted_at"));
    const int deviceSerial = columns.indexOf(QStringLiteral("device_serial"));
    QList<TrashItem> items;
    while (query.next()) {
        const QString locationText = query.value(location).toString();
        const std::optional<FileLocation> side = fileLocationFromString(locationText);
        if (!side)
            throw AppException(QStringLiteral("Unknown location \"%1\" in trash record %2")
                                   .arg(locationText, query.value(id).toString()));
        TrashItem item;
        item.id = query.value(id).toLongLong();
        item.location = *side;
        item.name = sqlText(query.value(name));
        item.originalPath = sqlText(query.value(originalPath));
        item.trashedPath = sqlText(query.value(trashedPath));
        item.isDir = query.value(isDir).toLongLong() == 1;
        item.size = query.value(size).toLongLong();
        item.deletedAt = QDateTime::fromMSecsSinceEpoch(query.value(deletedAt).toLongLong());
        if (!query.isNull(deviceSerial))
            item.deviceSerial = query.value(deviceSerial).toString();
        items.append(std::move(item));
    }
    if (query.lastError().isValid())
        throw storeError(what, query.lastError());
    return items;
}

void TrashService::rememberDeviceName(const QString &deviceId, const QString &name)
{
    const QString what = QStringLiteral("Could not record the phone's name");
    QSqlQuery query(m_db);
    if (!query.prepare(QString::fromLatin1(kRememberDevice)))
        throw storeError(what, query.lastError());
    query.bindValue(0, notNullText(deviceId));
    query.bindValue(1, notNullText(name));
    if (!query.exec())
        throw storeError(what, query.lastError());
}

QHash<QString, QString> TrashService::deviceNames() const
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QString::fromLatin1(kSelectDevices)))
        throw storeError(QStringLiteral("Could not read the phones' names"), query.lastError());
    QHash<QString, QString> names;
    while (query.next())
        names.insert(sqlText(query.value(0)), sqlText(query.value(1)));
    return names;
}

// In one transaction: another connection never sees the record without its pending mark.
void TrashService::remove(qint64 id)
{
    const QString what = QStringLiteral("Could not delete the trash record");
    if (!m_db.transaction())
        throw storeError(what, m_db.lastError());
    try {
        for (const char *statement : { kDeletePending, kDelete }) {
            QSqlQuery query(m_db);
            if (!query.prepare(QString::fromLatin1(statement)))
                throw storeError(what, query.lastError());
            query.bindValue(0, id);
            if (!query.exec())
                throw storeError(what, query.lastError());
        }
        if (!m_db.commit())
            throw storeError(what, m_db.lastError());
    } catch (...) {
        m_db.rollback();
        throw;
    }
}

} // namespace tarnwick
