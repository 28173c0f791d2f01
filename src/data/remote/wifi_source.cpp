#include "data/remote/wifi_source.h"

#include "data/fs/place_copy.h"
#include "data/wireless/wireless_client.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtConcurrent>

#include <deque>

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

QString posixParent(const QString &path)
{
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut <= 0)
        return QStringLiteral("/");
    return path.left(cut);
}

QString lastComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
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
        const QString copy = QDir(staging).filePath(lastComponent(entry.path));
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
        const QString copy = staging + QLatin1Char('/') + lastComponent(entry.path);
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

// Breadth first, so that near results come first and a deep tree cannot
// keep the walk from its neighbours. One listing at a time: the phone serves
// transfers and the pane's listings over the same link meanwhile.
QCoro::AsyncGenerator<SearchBatch> walkSearch(std::shared_ptr<WirelessClient> client, QString folder, QString text,
                                              SearchLimits limits, std::shared_ptr<CancelToken> cancel)
{
    const QString root = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const auto cancelled = [&cancel] { return cancel && cancel->cancelled(); };
    struct Pending {
        QString folder;
        int depth = 0; // of the folder's entries
    };
    std::deque<Pending> queue { { root, 1 } };
    QElapsedTimer clock;
    clock.start();
    int listed = 0;
    int count = 0;
    QStringList unreadable;
    SearchBatch::End end = SearchBatch::End::complete;
    while (!queue.empty()) {
        if (cancelled())
            throw CancelledException();
        if (listed >= limits.maxFolders) {
            end = SearchBatch::End::capped;
            break;
        }
        if (clock.elapsed() >= limits.timeLimit.count()) {
            end = SearchBatch::End::timedOut;
            break;
        }
        const Pending next = queue.front();
        queue.pop_front();
        ++listed;
        QList<FileEntry> entries;
        try {
            entries = co_await client->list(next.folder);
        } catch (const NetworkException &) {
            throw; // the phone is gone: every further listing would fail alike
        } catch (const AppException &e) {
            if (next.folder == root)
                throw;
            unreadable.append(QStringLiteral("%1: %2").arg(next.folder, e.message()));
            continue;
        }
        if (cancelled())
            throw CancelledException();
        SearchBatch batch;
        for (const FileEntry &entry : std::as_const(entries)) {
            if (entry.name == QLatin1String(RemoteSource::kTrashFolderName) || !entry.path.startsWith(root)
                || entry.path.size() == root.size())
                continue;
            if (entry.name.contains(text, Qt::CaseInsensitive)) {
                batch.found.append(entry);
                if (++count >= limits.maxResults) {
                    end = SearchBatch::End::capped;
                    break;
                }
            }
            if (entry.isDir && next.depth < limits.maxDepth)
                queue.push_back({ entry.path.endsWith(QLatin1Char('/')) ? entry.path : entry.path + QLatin1Char('/'),
                                  next.depth + 1 });
        }
        if (end == SearchBatch::End::capped) {
            batch.unreadable = unreadable;
            batch.end = end;
            co_yield batch;
            co_return;
        }
        if (!batch.found.isEmpty())
            co_yield batch;
    }
    SearchBatch last;
    last.unreadable = unreadable;
    last.end = end;
    co_yield last;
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

QCoro::AsyncGenerator<SearchBatch> WifiSource::search(QString folder, QString text, SearchLimits limits,
                                                      std::shared_ptr<CancelToken> cancel) const
{
    return walkSearch(m_client, std::move(folder), std::move(text), limits, std::move(cancel));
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
        const QString parent = posixParent(target);
        co_await client->mkdir(parent);
        co_await client->upload(item.path, parent);
    }
}

} // namespace tarnwick
