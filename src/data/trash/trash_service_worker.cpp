#include "core/async/on_worker.h"
#include "core/errors/errors.h"
#include "data/sql/sql_connection.h"
#include "data/trash/trash_service.h"

#include <QSqlError>
#include <QThreadPool>

namespace tarnwick {

// One thread that never expires, so the connection it opens stays valid;
// the connection is opened there on first use and closed there at the end.
// It only opens the file: the tables were made when the store was opened,
// and a plain open takes no lock, so a locked file fails the job that meets
// it with SQLite's own words rather than the connection.
class TrashService::Worker {
public:
    Worker(QString path, QString trashDir)
        : m_path(std::move(path))
        , m_trashDir(std::move(trashDir))
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~Worker()
    {
        m_pool.start([this] { m_connection.reset(); });
        m_pool.waitForDone();
    }

    // job(TrashService &) runs on the worker's thread with its connection.
    template <typename Job> auto run(Job job)
    {
        return onWorker(&m_pool, [this, job = std::move(job)] {
            if (!m_connection) {
                QSqlDatabase db = addSqliteConnection(QStringLiteral("tarnwick_trash_worker_"), m_path);
                if (!db.open()) {
                    const QString reason = sqlErrorText(db.lastError());
                    closeConnection(db);
                    throw AppException(QStringLiteral("Could not open the trash records: ") + reason);
                }
                m_connection.reset(new TrashService(m_path, m_trashDir, db));
            }
            return job(*m_connection);
        });
    }

private:
    QString m_path;
    QString m_trashDir;
    QThreadPool m_pool;
    std::unique_ptr<TrashService> m_connection; // used on the pool's thread only
};

std::shared_ptr<TrashService::Worker> TrashService::worker()
{
    if (!m_worker)
        m_worker = std::make_shared<Worker>(m_path, m_trashDir);
    return m_worker;
}

// Each form keeps the worker alive while its job runs, and builds its task
// before the co_await (GCC 12, see core/async/co_await_temporaries.h).

QCoro::Task<qint64> TrashService::addPendingInBackground(FileLocation location, QString name, QString originalPath,
    QString trashedPath, bool isDir, qint64 size, QDateTime deletedAt, std::optional<QString> deviceSerial)
{
    const std::shared_ptr<Worker> keep = worker();
    QCoro::Task<qint64> adding = keep->run([=](TrashService &store) {
        return store.addPending(location, name, originalPath, trashedPath, isDir, size, deletedAt, deviceSerial);
    });
    co_return co_await std::move(adding);
}

QCoro::Task<void> TrashService::markDoneInBackground(qint64 id)
{
    const std::shared_ptr<Worker> keep = worker();
    QCoro::Task<void> marking = keep->run([id](TrashService &store) { store.markDone(id); });
    co_await std::move(marking);
}

QCoro::Task<QList<TrashItem>> TrashService::pendingInBackground()
{
    const std::shared_ptr<Worker> keep = worker();
    QCoro::Task<QList<TrashItem>> reading = keep->run([](TrashService &store) { return store.pending(); });
    co_return co_await std::move(reading);
}

QCoro::Task<QList<TrashItem>> TrashService::allInBackground()
{
    const std::shared_ptr<Worker> keep = worker();
    QCoro::Task<QList<TrashItem>> reading = keep->run([](TrashService &store) { return store.all(); });
    co_return co_await std::move(reading);
}

QCoro::Task<void> TrashService::removeInBackground(qint64 id)
{
    const std::shared_ptr<Worker> keep = worker();
    QCoro::Task<void> removing = keep->run([id](TrashService &store) { store.remove(id); });
    co_await std::move(removing);
}

QCoro::Task<void> TrashService::rememberDeviceNameInBackground(QString deviceId, QString name)
{
    const std::shared_ptr<Worker> keep = worker();
    QCoro::Task<void> writing
        = keep->run([deviceId, name](TrashService &store) { store.rememberDeviceName(deviceId, name); });
    co_await std::move(writing);
}

QCoro::Task<QHash<QString, QString>> TrashService::deviceNamesInBackground()
{
    const std::shared_ptr<Worker> keep = worker();
    QCoro::Task<QHash<QString, QString>> reading = keep->run([](TrashService &store) { return store.deviceNames(); });
    co_return co_await std::move(reading);
}

} // namespace tarnwick
