#pragma once

#include "core/models/file_entry.h"
#include "core/models/trash_item.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <optional>

namespace tarnwick {

// The trash records: where every trashed item came from, in "trash.db" in
// the application support folder, and where the computer-side trash folder
// is. The object belongs to the thread that opened it, whose statements run
// at once; the *InBackground forms do the same work on the store's own worker
// thread (one thread with a connection of its own, jobs in call order), so a
// database another program holds locked never stalls the window.
//
// The records are the only trace of where trashed items belong, so the file
// is never deleted, replaced or repaired here: a file that cannot be opened
// makes open() fail with an error naming it.
class TrashService {
public:
    static constexpr const char *kFileName = "trash.db";
    static constexpr const char *kTrashFolderName = "trash";

    // Opens (or creates) "trash.db" in the application support folder.
    static QCoro::Task<std::shared_ptr<TrashService>> open();

    // The same in an explicit support folder (which must exist).
    static std::shared_ptr<TrashService> openIn(const QString &supportFolder);

    ~TrashService();
    TrashService(const TrashService &) = delete;
    TrashService &operator=(const TrashService &) = delete;

    // Records one trashed item; returns its id. Ids are never reused.
    qint64 add(FileLocation location, const QString &name, const QString &originalPath, const QString &trashedPath,
        bool isDir, qint64 size, const QDateTime &deletedAt, const std::optional<QString> &deviceSerial = std::nullopt);

    // The same, as a pending record: written before the item is moved, so a
    // crash between the two can be put right at the next start (see pending()).
    qint64 addPending(FileLocation location, const QString &name, const QString &originalPath,
        const QString &trashedPath, bool isDir, qint64 size, const QDateTime &deletedAt,
        const std::optional<QString> &deviceSerial = std::nullopt);
    // The item is in the trash folder: the record is an ordinary one from now on.
    void markDone(qint64 id);
    // Records whose move was never confirmed, oldest first.
    QList<TrashItem> pending() const;

    // Every record, newest first, pending ones included. A record whose location is neither
    // "device" nor "computer" makes the whole call fail.
    QList<TrashItem> all() const;

    // Deletes the record (and its pending mark); an unknown id is no error.
    void remove(qint64 id);

    // What a phone was called when something was trashed on it, by device id,
    // so its records can name it after it is gone.
    void rememberDeviceName(const QString &deviceId, const QString &name);
    QHash<QString, QString> deviceNames() const;

    QCoro::Task<qint64> addPendingInBackground(FileLocation location, QString name, QString originalPath,
        QString trashedPath, bool isDir, qint64 size, QDateTime deletedAt,
        std::optional<QString> deviceSerial = std::nullopt);
    QCoro::Task<void> markDoneInBackground(qint64 id);
    QCoro::Task<QList<TrashItem>> pendingInBackground();
    QCoro::Task<QList<TrashItem>> allInBackground();
    QCoro::Task<void> removeInBackground(qint64 id);
    QCoro::Task<void> rememberDeviceNameInBackground(QString deviceId, QString name);
    QCoro::Task<QHash<QString, QString>> deviceNamesInBackground();

    // The computer-side trash folder (not created here).
    const QString &trashDir() const { return m_trashDir; }
    const QString &filePath() const { return m_path; }

private:
    qint64 insert(bool pending, FileLocation location, const QString &name, const QString &originalPath,
        const QString &trashedPath, bool isDir, qint64 size, const QDateTime &deletedAt,
        const std::optional<QString> &deviceSerial);
    QList<TrashItem> select(const QString &statement) const;

    TrashService(QString path, QString trashDir, const QSqlDatabase &db);

    class Worker;
    std::shared_ptr<Worker> worker();

    QString m_path;
    QString m_trashDir;
    QSqlDatabase m_db;
    std::shared_ptr<Worker> m_worker;
};

} // namespace tarnwick
