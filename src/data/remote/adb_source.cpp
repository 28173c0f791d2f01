#include "data/adb/adb_service.h"
#include "data/remote/remote_source.h"

namespace tarnwick {

// Each operation hands back the service's own coroutine; the service copies
// what it needs before it first suspends, so the source may go away meanwhile.

AdbSource::AdbSource(std::shared_ptr<const AdbService> service, QString serial)
    : m_service(std::move(service))
    , m_serial(std::move(serial))
{
}

QCoro::Task<QList<FileEntry>> AdbSource::list(QString path) const
{
    return m_service->list(m_serial, std::move(path));
}

QCoro::Task<qint64> AdbSource::statSize(QString path) const
{
    return m_service->statSize(m_serial, std::move(path));
}

QCoro::Task<std::optional<qint64>> AdbSource::freeSpace(QString path) const
{
    return m_service->freeBytes(m_serial, std::move(path));
}

QCoro::Task<void> AdbSource::mkdir(QString path) const
{
    return m_service->mkdir(m_serial, std::move(path));
}

QCoro::Task<void> AdbSource::move(QString from, QString to) const
{
    return m_service->move(m_serial, std::move(from), std::move(to));
}

QCoro::Task<void> AdbSource::remove(QString path) const
{
    return m_service->remove(m_serial, std::move(path));
}

namespace {
// A generator's body runs only once iterated: keep the service alive until then.
QCoro::AsyncGenerator<TransferProgress> keepingAlive(
    std::shared_ptr<const AdbService> service, QCoro::AsyncGenerator<TransferProgress> inner)
{
    for (auto it = co_await inner.begin(); it != inner.end(); co_await ++it)
        co_yield *it;
}
} // namespace

namespace {
QCoro::AsyncGenerator<SearchBatch> keepingAlive(
    std::shared_ptr<const AdbService> service, QCoro::AsyncGenerator<SearchBatch> inner)
{
    for (auto it = co_await inner.begin(); it != inner.end(); co_await ++it)
        co_yield *it;
}
} // namespace

QCoro::AsyncGenerator<SearchBatch> AdbSource::search(
    QString folder, QString text, SearchLimits limits, std::shared_ptr<CancelToken> cancel) const
{
    return keepingAlive(
        m_service, m_service->search(m_serial, std::move(folder), std::move(text), limits, std::move(cancel)));
}

QCoro::AsyncGenerator<TransferProgress> AdbSource::pull(
    FileEntry entry, QString localFolder, TransferOptions options) const
{
    options.folder = entry.isDir;
    if (options.expectedSize < 0 && !entry.isDir)
        options.expectedSize = entry.size;
    return keepingAlive(m_service, m_service->pull(m_serial, entry.path, std::move(localFolder), std::move(options)));
}

QCoro::AsyncGenerator<TransferProgress> AdbSource::push(
    FileEntry entry, QString deviceFolder, TransferOptions options) const
{
    options.folder = entry.isDir;
    if (options.expectedSize < 0 && !entry.isDir)
        options.expectedSize = entry.size;
    return keepingAlive(m_service, m_service->push(m_serial, entry.path, std::move(deviceFolder), std::move(options)));
}

QCoro::Task<FolderDigests> AdbSource::digests(
    QString folder, QStringList names, qint64 bytes, std::shared_ptr<CancelToken> cancel) const
{
    const std::shared_ptr<const AdbService> service = m_service;
    co_return co_await service->folderDigests(m_serial, std::move(folder), std::move(names), bytes, std::move(cancel));
}

QCoro::Task<void> AdbSource::announceMedia(QStringList paths) const
{
    const std::shared_ptr<const AdbService> service = m_service;
    co_await service->scanMedia(m_serial, std::move(paths));
}

} // namespace tarnwick
