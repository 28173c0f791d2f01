#include "data/remote/wifi_source.h"

#include "core/models/path_text.h"
#include "data/fs/place_copy.h"
#include "data/wireless/wireless_client.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtConcurrent>

namespace tarnwick {

namespace {

struct WalkItem {
    QString path;
    QString relative; // from the parent of the walked folder, so it starts with its name
    bool isDir = false;
};

// Runs on a worker: plain data in and out.
QList<WalkItem> walk(const QString &folder)
{
    QList<WalkItem> items;
    const QDir base = QFileInfo(folder).dir();
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        QString relative = base.relativeFilePath(info.filePath());
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        items.append({info.filePath(), relative, info.isDir()});
    }
    return items;
}

void throwIfCancelled(const TransferOptions &options)
{
    if (options.cancel && options.cancel->cancelled())
        throw CancelledException();
}

// The companion's download and upload keep a file's own name: both land in a
// hidden staging folder beside the target, are checked there, and are moved
// to their chosen name only when whole. The staging folder goes in every case.
QCoro::AsyncGenerator<TransferProgress> pullWith(std::shared_ptr<WirelessClient> client, FileEntry entry,
                                                 QString localFolder, TransferOptions options)
{
    const QString name = options.name.isEmpty() ? entry.name : options.name;
    // A named record: GCC 12 mishandles temporaries in co_yield and co_await.
    TransferProgress started{-1.0, QStringLiteral("Downloading %1…").arg(name), false};
    co_yield started;
    throwIfCancelled(options);
    qint64 expected = entry.isDir ? -1 : (options.expectedSize >= 0 ? options.expectedSize : entry.size);
    if (!entry.isDir && expected < 0)
        expected = co_await client->statSize(entry.path);
    const QString staging = temporaryBeside(localFolder, name);
    const QString target = QDir(localFolder).filePath(name);
    QFuture<bool> making = QtConcurrent::run([staging] { return QDir().mkpath(staging); });
    if (!co_await qCoro(making).waitForFinished())
        throw FileSystemException(QStringLiteral("Creation failed"), staging);
    std::exception_ptr failure;
    try {
        if (entry.isDir)
            co_await client->downloadDir(entry.path, staging);
        else
            co_await client->download(entry.path, staging);
        throwIfCancelled(options);
        const QString copy = QDir(staging).filePath(posixFileName(entry.path));
        if (!entry.isDir) {
            QFuture<qint64> measuring = QtConcurrent::run([copy] { return QFileInfo(copy).size(); });
            const qint64 copied = co_await qCoro(measuring).waitForFinished();
            if (expected < 0 || copied != expected)
                throw SizeMismatchException(name, expected, copied);
        }
        const bool replace = options.replace;
        QFuture<std::optional<FileSystemException>> placing
            = QtConcurrent::run([copy, target, replace] { return placeCopy(copy, target, replace); });
        const std::optional<FileSystemException> problem = co_await qCoro(placing).waitForFinished();
        if (problem)
            throw *problem;
    } catch (...) {
        failure = std::current_exception();
    }
    QFuture<bool> cleaning = QtConcurrent::run([staging] { return removeTree(staging); });
    co_await qCoro(cleaning).waitForFinished();
    if (failure)
        std::rethrow_exception(failure);
    TransferProgress finished = TransferProgress::finished();
    co_yield finished;
}

QCoro::AsyncGenerator<TransferProgress> pushWith(std::shared_ptr<WirelessClient> client, FileEntry entry,
                                                 QString deviceFolder, TransferOptions options)
{
    const QString name = options.name.isEmpty() ? entry.name : options.name;
    TransferProgress started{-1.0, QStringLiteral("Uploading %1…").arg(name), false};
    co_yield started;
    throwIfCancelled(options);
    qint64 expected = -1;
    if (!entry.isDir) {
        const QString local = entry.path;
        QFuture<qint64> measuring = QtConcurrent::run([local] { return QFileInfo(local).size(); });
        expected = co_await qCoro(measuring).waitForFinished();
    }
    const QString staging = temporaryBeside(deviceFolder, name);
    const QString target = deviceFolder + name;
    std::exception_ptr failure;
    try {
        co_await client->mkdir(staging);
        const QString stagingFolder = staging + QLatin1Char('/');
        if (entry.isDir)
            co_await WifiSource::pushDir(client, entry.path, stagingFolder);
        else
            co_await client->upload(entry.path, staging);
        throwIfCancelled(options);
        const QString copy = staging + QLatin1Char('/') + posixFileName(entry.path);
        if (!entry.isDir) {
            const qint64 copied = co_await client->statSize(copy);
            if (copied != expected)
                throw SizeMismatchException(name, expected, copied);
        }
        const QList<FileEntry> present = co_await client->list(deviceFolder);
        const auto existing = std::find_if(present.cbegin(), present.cend(),
            [&name](const FileEntry &item) { return item.name == name; });
        if (existing != present.cend()) {
            if (!options.replace || existing->isDir || entry.isDir)
                throw AppException(QStringLiteral("%1 already exists").arg(target));
            co_await client->remove(target);
        }
        co_await client->move(copy, target);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await client->remove(staging);
    } catch (...) {
        // The staging folder is hidden; the first failure is what counts.
    }
    if (failure)
        std::rethrow_exception(failure);
    TransferProgress finished = TransferProgress::finished();
    co_yield finished;
}

} // namespace

WifiSource::WifiSource(std::shared_ptr<WirelessClient> client) : m_client(std::move(client)) {}

QCoro::Task<QList<FileEntry>> WifiSource::list(QString path) const
{
    return m_client->list(std::move(path));
}

QCoro::Task<qint64> WifiSource::statSize(QString path) const
{
    return m_client->statSize(std::move(path));
}

QCoro::Task<void> WifiSource::mkdir(QString path) const
{
    return m_client->mkdir(std::move(path));
}

QCoro::Task<void> WifiSource::move(QString from, QString to) const
{
    return m_client->move(std::move(from), std::move(to));
}

QCoro::Task<void> WifiSource::remove(QString path) const
{
    return m_client->remove(std::move(path));
}

QCoro::AsyncGenerator<TransferProgress> WifiSource::pull(FileEntry entry, QString localFolder,
                                                         TransferOptions options) const
{
    return pullWith(m_client, std::move(entry), std::move(localFolder), std::move(options));
}

QCoro::AsyncGenerator<TransferProgress> WifiSource::push(FileEntry entry, QString deviceFolder,
                                                         TransferOptions options) const
{
    return pushWith(m_client, std::move(entry), std::move(deviceFolder), std::move(options));
}

QCoro::Task<void> WifiSource::pushDir(std::shared_ptr<WirelessClient> client, QString localFolder,
                                      QString deviceFolder)
{
    const QList<WalkItem> items = co_await QtConcurrent::run(walk, localFolder);
    for (const WalkItem &item : items) {
        const QString target = deviceFolder + item.relative;
        if (item.isDir) {
            co_await client->mkdir(target);
            continue;
        }
        const QString parent = posixParentPath(target);
        co_await client->mkdir(parent);
        co_await client->upload(item.path, parent);
    }
}

} // namespace tarnwick
