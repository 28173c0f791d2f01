#include "data/remote/wifi_source.h"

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

QString posixParent(const QString &path)
{
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut <= 0)
        return QStringLiteral("/");
    return path.left(cut);
}

QCoro::AsyncGenerator<TransferProgress> pullWith(std::shared_ptr<WirelessClient> client, FileEntry entry,
                                                 QString localFolder)
{
    // A named record: GCC 12 mishandles temporaries in co_yield and co_await.
    TransferProgress started{-1.0, QStringLiteral("Downloading %1…").arg(entry.name), false};
    co_yield started;
    if (entry.isDir)
        co_await client->downloadDir(entry.path, localFolder);
    else
        co_await client->download(entry.path, localFolder);
    TransferProgress finished = TransferProgress::finished();
    co_yield finished;
}

QCoro::AsyncGenerator<TransferProgress> pushWith(std::shared_ptr<WirelessClient> client, FileEntry entry,
                                                 QString deviceFolder)
{
    TransferProgress started{-1.0, QStringLiteral("Uploading %1…").arg(entry.name), false};
    co_yield started;
    if (entry.isDir)
        co_await WifiSource::pushDir(client, entry.path, deviceFolder);
    else
        co_await client->upload(entry.path, deviceFolder);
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

QCoro::AsyncGenerator<TransferProgress> WifiSource::pull(FileEntry entry, QString localFolder) const
{
    return pullWith(m_client, std::move(entry), std::move(localFolder));
}

QCoro::AsyncGenerator<TransferProgress> WifiSource::push(FileEntry entry, QString deviceFolder) const
{
    return pushWith(m_client, std::move(entry), std::move(deviceFolder));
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
