#include "core/async/on_worker.h"
#include "data/index/index_cache.h"

#include <QThreadPool>

namespace tarnwick {

// One thread that never expires, so the connection it opens stays valid;
// the connection is opened there on first use and closed there at the end.
class IndexCache::Worker {
public:
    explicit Worker(QString path)
        : m_path(std::move(path))
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~Worker()
    {
        m_pool.start([this] { m_connection.reset(); });
        m_pool.waitForDone();
    }

    // job(IndexCache &) runs on the worker's thread with its connection.
    template <typename Job> auto run(Job job)
    {
        return onWorker(&m_pool, [this, job = std::move(job)] {
            if (!m_connection)
                m_connection = IndexCache::openFile(m_path);
            return job(*m_connection);
        });
    }

private:
    QString m_path;
    QThreadPool m_pool;
    std::shared_ptr<IndexCache> m_connection; // used on the pool's thread only
};

IndexCache::Worker &IndexCache::worker()
{
    if (!m_worker)
        m_worker = std::make_shared<Worker>(m_path);
    return *m_worker;
}

QCoro::Task<void> IndexCache::cacheDirInBackground(QString deviceId, QString folder, QList<FileEntry> entries)
{
    // Keeps the worker alive even if the cache goes while the job runs.
    worker();
    const std::shared_ptr<Worker> keep = m_worker;
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    QCoro::Task<void> writing
        = keep->run([deviceId = std::move(deviceId), folder = std::move(folder), entries = std::move(entries)](
                        IndexCache &cache) { cache.cacheDir(deviceId, folder, entries); });
    co_await std::move(writing);
}

QCoro::Task<QList<FileEntry>> IndexCache::readDirInBackground(QString deviceId, QString folder)
{
    worker();
    const std::shared_ptr<Worker> keep = m_worker;
    QCoro::Task<QList<FileEntry>> reading
        = keep->run([deviceId = std::move(deviceId), folder = std::move(folder)](
                        IndexCache &cache) { return cache.readDir(deviceId, folder); });
    co_return co_await std::move(reading);
}

} // namespace tarnwick
