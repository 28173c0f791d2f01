#pragma once

#include "core/errors/errors.h"
#include "core/models/file_entry.h"

#include <QCoroTask>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <optional>

namespace tarnwick {

// The last listing of every device folder the device pane has shown, kept in
// "tarnwick_index.db" in the application support folder. The object belongs
// to the interface thread; its connection stays open for its life. The
// *InBackground forms do the same work on the cache's own worker thread
// (one thread with a connection of its own, jobs in call order), so a folder
// of tens of thousands of entries never blocks the window.
class IndexCache {
public:
    static constexpr const char *kFileName = "tarnwick_index.db";

    // Opens (or creates) the cache in the application support folder. The
    // cache is only a cache: a damaged or unreadable file is moved aside
    // (kept, renamed), a fresh one is started and a console line says so.
    static QCoro::Task<std::shared_ptr<IndexCache>> open();

    // The same at an explicit file path.
    static std::shared_ptr<IndexCache> openFile(const QString &path);

    ~IndexCache();
    IndexCache(const IndexCache &) = delete;
    IndexCache &operator=(const IndexCache &) = delete;

    const QString &filePath() const { return m_path; }

    // Replaces the folder's rows with these entries in one transaction; on
    // failure rolls back (the earlier rows stay) and throws.
    void cacheDir(const QString &deviceId, const QString &folder, const QList<FileEntry> &entries);

    // The cached entries (location device): folders first, then names in
    // SQLite's case-insensitive order. Empty for a folder never cached.
    QList<FileEntry> readDir(const QString &deviceId, const QString &folder) const;

    // Both throw CacheReplacedException when the file turns out damaged; a
    // file moved aside or removed by another connection is followed to the
    // new one without a word.

    QCoro::Task<void> cacheDirInBackground(QString deviceId, QString folder, QList<FileEntry> entries);
    QCoro::Task<QList<FileEntry>> readDirInBackground(QString deviceId, QString folder);

private:
    IndexCache(QString path, const QSqlDatabase &db);

    // The file at the path as it was when the connection opened it.
    struct FileId {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileId &) const = default;
    };
    static std::optional<FileId> fileIdOf(const QString &path);

    void writeRows(const QString &deviceId, const QString &folder, const QList<FileEntry> &entries);
    QList<FileEntry> readRows(const QString &deviceId, const QString &folder) const;
    void followFile() const;
    void reconnect() const;
    template <typename Use> auto guarded(Use use) const;

    class Worker;
    Worker &worker();

    QString m_path;
    // A damaged file found by a read is replaced from there too.
    mutable QSqlDatabase m_db;
    mutable std::optional<FileId> m_fileId;
    std::shared_ptr<Worker> m_worker;
};

} // namespace tarnwick
