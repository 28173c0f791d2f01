#include "data/index/index_cache.h"

#include <QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace tarnwick {

namespace {
template<typename T>
struct Outcome {
    T value{};
    std::exception_ptr error;
};
} // namespace

// One thread that never expires, so the connection it opens stays valid;
// the connection is opened there on first use and closed there at the end.
class IndexCache::Worker {
public:
    explicit Worker(QString path) : m_path(std::move(path))
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~Worker()
    {
        m_pool.start([this] { m_connection.reset(); });
        m_pool.waitForDone();
    }

    // job(IndexCache &) returns an Outcome; so does a failure to connect.
    template<typename Job>
    auto run(Job job)
    {
        return QtConcurrent::run(&m_pool, [this, job = std::move(job)] {
            using Result = decltype(job(std::declval<IndexCache &>()));
            try {
                if (!m_connection)
                    m_connection = IndexCache::openFile(m_path);
            } catch (...) {
                Result failed;
                failed.error = std::current_exception();
                return failed;
            }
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
    auto job = [deviceId = std::move(deviceId), folder = std::move(folder),
                entries = std::move(entries)](IndexCache &cache) {
        Outcome<bool> outcome;
        try {
            cache.cacheDir(deviceId, folder, entries);
            outcome.value = true;
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    };
    QFuture<Outcome<bool>> future = keep->run(std::move(job));
    Outcome<bool> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
}

QCoro::Task<QList<FileEntry>> IndexCache::readDirInBackground(QString deviceId, QString folder)
{
    worker();
    const std::shared_ptr<Worker> keep = m_worker;
    auto job = [deviceId = std::move(deviceId), folder = std::move(folder)](IndexCache &cache) {
        Outcome<QList<FileEntry>> outcome;
        try {
            outcome.value = cache.readDir(deviceId, folder);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    };
    QFuture<Outcome<QList<FileEntry>>> future = keep->run(std::move(job));
    Outcome<QList<FileEntry>> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.value;
}

} // namespace tarnwick
