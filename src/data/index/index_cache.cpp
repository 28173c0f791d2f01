#include "data/index/index_cache.h"

#include "core/errors/errors.h"
#include "core/logging/log_categories.h"
#include "core/models/entry_order.h"
#include "data/fs/local_clock.h"
#include "data/sql/sql_connection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace tarnwick {

namespace {

constexpr const char *kCreateTable = "CREATE TABLE IF NOT EXISTS file_index ("
                                     "device_serial TEXT NOT NULL, "
                                     "parent_path TEXT NOT NULL, "
                                     "name TEXT NOT NULL, "
                                     "path TEXT NOT NULL, "
                                     "is_dir INTEGER NOT NULL, "
                                     "size INTEGER NOT NULL, "
                                     "mtime INTEGER NOT NULL, "
                                     "indexed_at INTEGER NOT NULL, "
                                     "PRIMARY KEY (device_serial, path));";
constexpr const char *kCreateIndex = "CREATE INDEX IF NOT EXISTS idx_parent ON file_index(device_serial, parent_path);";
constexpr const char *kDelete = "DELETE FROM file_index WHERE device_serial = ? AND parent_path = ?";
constexpr const char *kInsert
    = "INSERT OR REPLACE INTO file_index (device_serial, parent_path, name, path, is_dir, size, mtime, "
      "indexed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// Rows come back folders first, then by name in SQLite's NOCASE order. That
// order is worked out here rather than by the statement: SQLite's sorter takes
// longer than reading the rows.
constexpr const char *kSelect
    = "SELECT name, path, is_dir, size, mtime FROM file_index WHERE device_serial = ? AND parent_path = ?";

// SQLite's primary result codes that say "in use" or "out of room" rather
// than "this file is bad": moving the file aside would not help.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteNoMem = 7;
constexpr int kSqliteFull = 13;
// ... and the ones that say the file's content is bad.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADb = 26;

ErrorCode codeOfSqlite(int code)
{
    return code == kSqliteFull ? ErrorCode::noSpace : ErrorCode::unknown;
}

CacheError cacheError(const QString &what, const QSqlError &error)
{
    const QString detail = sqlErrorText(error);
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return { what + QStringLiteral(": ") + detail, detail, code, codeOfSqlite(code) };
}

bool fileIsBad(const CacheError &error)
{
    const int code = error.storageCode();
    return code != kSqliteBusy && code != kSqliteLocked && code != kSqliteNoMem && code != kSqliteFull;
}

// Stricter than fileIsBad: a file that opened fine and turns out damaged
// later, not one that is read-only or out of room.
bool fileIsDamaged(const CacheError &error)
{
    return error.storageCode() == kSqliteCorrupt || error.storageCode() == kSqliteNotADb;
}

void execOrThrow(QSqlQuery &query, const char *statement, const QString &what)
{
    if (!query.exec(QString::fromLatin1(statement)))
        throw cacheError(what, query.lastError());
}

// Opens the file and makes sure the table and index are there.
QSqlDatabase connectTo(const QString &path)
{
    QSqlDatabase db = addSqliteConnection(QStringLiteral("tarnwick_index_"), path);
    try {
        const QString what = QStringLiteral("Could not open the listing cache ") + path;
        if (!db.open())
            throw cacheError(what, db.lastError());
        QSqlQuery query(db);
        // Folders are written and read whole, tens of thousands of rows at a
        // time: larger pages mean fewer splits and system calls. Takes effect
        // only when the file is created; failing here costs nothing.
        query.exec(QStringLiteral("PRAGMA page_size = 32768"));
        execOrThrow(query, kCreateTable, what);
        execOrThrow(query, kCreateIndex, what);
    } catch (...) {
        closeConnection(db);
        throw;
    }
    return db;
}

// Renames the file to a free name beside it; empty when that fails.
QString moveAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path, aside))
        return {};
    // A journal left beside a fresh file of the same name would be rolled
    // back into it: the companions go with the file they belong to.
    for (const char *suffix : { "-journal", "-wal", "-shm" }) {
        const QString companion = path + QLatin1String(suffix);
        if (QFileInfo::exists(companion))
            QFile::rename(companion, aside + QLatin1String(suffix));
    }
    return aside;
}

QString replacedText(const QString &path, const QString &detail, const QString &aside)
{
    return QStringLiteral("The listing cache %1 could not be used (%2). It was moved to %3 and a fresh cache was "
                          "started.")
        .arg(QDir::toNativeSeparators(path), detail, QDir::toNativeSeparators(aside));
}

// Files moved aside more than a week ago (by the stamp in their name) go.
void dropOldMovedAside(const QString &path)
{
    const QFileInfo file(path);
    const QString marker = file.fileName() + QStringLiteral(".damaged-");
    const QDateTime weekAgo = QDateTime::currentDateTime().addDays(-7);
    const QFileInfoList old = file.dir().entryInfoList({ marker + QLatin1Char('*') }, QDir::Files | QDir::Hidden);
    for (const QFileInfo &candidate : old) {
        const QDateTime stamp
            = QDateTime::fromString(candidate.fileName().mid(marker.size(), 15), QStringLiteral("yyyyMMdd-HHmmss"));
        if (stamp.isValid() && stamp < weekAgo)
            QFile::remove(candidate.filePath());
    }
}

} // namespace

IndexCache::IndexCache(QString path, const QSqlDatabase &db)
    : m_path(std::move(path))
    , m_db(db)
    , m_fileId(fileIdOf(m_path))
{
}

IndexCache::~IndexCache()
{
    closeConnection(m_db);
}

std::optional<IndexCache::FileId> IndexCache::fileIdOf(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileId { quint64(st.st_dev), quint64(st.st_ino) };
}

void IndexCache::reconnect() const
{
    closeConnection(m_db);
    m_db = connectTo(m_path);
    m_fileId = fileIdOf(m_path);
}

// Each thread has a connection of its own: the file one of them moved aside
// is not the one the others should go on with.
void IndexCache::followFile() const
{
    const std::optional<FileId> now = fileIdOf(m_path);
    if (!now || now != m_fileId)
        reconnect();
}

template <typename Use> auto IndexCache::guarded(Use use) const
{
    followFile();
    try {
        return use();
    } catch (const CacheError &error) {
        if (!fileIsDamaged(error))
            throw;
        const bool ours = fileIdOf(m_path) == m_fileId;
        closeConnection(m_db);
        const QString aside = ours ? moveAside(m_path) : QString();
        reconnect();
        if (aside.isEmpty())
            throw;
        const QString text = replacedText(m_path, error.detail(), aside);
        std::fprintf(stderr, "%s\n", qPrintable(text));
        std::fflush(stderr);
        throw CacheReplacedException(text);
    }
}

QCoro::Task<std::shared_ptr<IndexCache>> IndexCache::open()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        throw AppException(QStringLiteral("The application support folder is unknown"));
    if (!QDir().mkpath(folder))
        throw FileSystemException(QStringLiteral("Creation failed"), folder);
    co_return openFile(QDir(folder).filePath(QLatin1String(kFileName)));
}

std::shared_ptr<IndexCache> IndexCache::openFile(const QString &path)
{
    qCDebug(lcDb).noquote() << "listing cache" << path;
    dropOldMovedAside(path);
    try {
        return std::shared_ptr<IndexCache>(new IndexCache(path, connectTo(path)));
    } catch (const CacheError &error) {
        if (!fileIsBad(error) || !QFileInfo::exists(path))
            throw;
        const QString aside = moveAside(path);
        if (aside.isEmpty())
            throw;
        std::fprintf(stderr, "%s\n", qPrintable(replacedText(path, error.detail(), aside)));
        std::fflush(stderr);
        return std::shared_ptr<IndexCache>(new IndexCache(path, connectTo(path)));
    }
}

void IndexCache::cacheDir(const QString &deviceId, const QString &folder, const QList<FileEntry> &entries)
{
    guarded([&] { writeRows(deviceId, folder, entries); });
}

void IndexCache::writeRows(const QString &deviceId, const QString &folder, const QList<FileEntry> &entries)
{
    const QString what = QStringLiteral("Could not write the listing cache");
    QSqlQuery control(m_db);
    execOrThrow(control, "BEGIN", what);
    try {
        QSqlQuery remove(m_db);
        if (!remove.prepare(QString::fromLatin1(kDelete)))
            throw cacheError(what, remove.lastError());
        remove.bindValue(0, notNullText(deviceId));
        remove.bindValue(1, notNullText(folder));
        if (!remove.exec())
            throw cacheError(what, remove.lastError());

        // One statement, prepared once, for every row of the folder.
        QSqlQuery insert(m_db);
        if (!insert.prepare(QString::fromLatin1(kInsert)))
            throw cacheError(what, insert.lastError());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        insert.bindValue(0, notNullText(deviceId));
        insert.bindValue(1, notNullText(folder));
        insert.bindValue(7, now);
        LocalClock clock;
        for (const FileEntry &entry : entries) {
            const bool timed = entry.modified && entry.modified->isValid();
            insert.bindValue(2, notNullText(entry.name));
            insert.bindValue(3, notNullText(entry.path));
            insert.bindValue(4, entry.isDir ? 1 : 0);
            insert.bindValue(5, entry.size);
            insert.bindValue(6, timed ? clock.msecsOf(*entry.modified) : qint64(0));
            if (!insert.exec())
                throw cacheError(what, insert.lastError());
        }
        insert.finish();
        execOrThrow(control, "COMMIT", what);
    } catch (...) {
        QSqlQuery rollback(m_db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

QList<FileEntry> IndexCache::readDir(const QString &deviceId, const QString &folder) const
{
    return guarded([&] { return readRows(deviceId, folder); });
}

QList<FileEntry> IndexCache::readRows(const QString &deviceId, const QString &folder) const
{
    const QString what = QStringLiteral("Could not read the listing cache");
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(QString::fromLatin1(kSelect)))
        throw cacheError(what, query.lastError());
    query.bindValue(0, notNullText(deviceId));
    query.bindValue(1, notNullText(folder));
    if (!query.exec())
        throw cacheError(what, query.lastError());
    LocalClock clock;
    QList<FileEntry> entries;
    qsizetype units = 0;
    while (query.next()) {
        FileEntry entry;
        entry.name = sqlText(query.value(0));
        units += entry.name.size();
        entry.path = sqlText(query.value(1));
        entry.isDir = query.value(2).toLongLong() == 1;
        entry.size = query.value(3).toLongLong();
        const qint64 mtime = query.value(4).toLongLong();
        if (mtime >= 1)
            entry.modified = clock.at(mtime);
        entry.location = FileLocation::device;
        entries.append(std::move(entry));
    }
    if (query.lastError().isValid())
        throw cacheError(what, query.lastError());

    SortTexts texts;
    texts.reserve(units);
    std::vector<SortTexts::Key> keys;
    keys.reserve(std::size_t(entries.size()));
    for (const FileEntry &entry : std::as_const(entries))
        keys.push_back(texts.addNoCase(entry.name));
    // Rows come back in the order they were written: usually this one already.
    arrangeEntries(entries, foldersFirstOrder(entries, texts, keys));
    return entries;
}

} // namespace tarnwick
