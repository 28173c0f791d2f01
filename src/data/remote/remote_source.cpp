#include "data/remote/remote_source.h"

#include "core/models/path_text.h"

#include <QSet>

namespace tarnwick {

bool RemoteSource::isSharedMedia(const QString &path) const
{
    static const QSet<QString> media { QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("bmp"), QStringLiteral("dng"), QStringLiteral("avif"), QStringLiteral("mp4"),
        QStringLiteral("m4v"), QStringLiteral("3gp"), QStringLiteral("mkv"), QStringLiteral("webm"),
        QStringLiteral("mov"), QStringLiteral("avi"), QStringLiteral("ts"), QStringLiteral("mp3"),
        QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("ogg"), QStringLiteral("oga"),
        QStringLiteral("opus"), QStringLiteral("flac"), QStringLiteral("wav"), QStringLiteral("amr"),
        QStringLiteral("mid"), QStringLiteral("midi") };
    const QString name = posixFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || !media.contains(name.mid(dot + 1).toLower()))
        return false;
    const QString volume = volumeRoot(path);
    QString root = volume.isEmpty() ? rootPath() : volume + QLatin1Char('/');
    if (volume.isEmpty() && !path.startsWith(root)) {
        // The shared storage by its other spellings.
        for (const QString &other : { QStringLiteral("/sdcard/"), QStringLiteral("/storage/emulated/0/"),
                 QStringLiteral("/storage/self/primary/") }) {
            if (path.startsWith(other)) {
                root = other;
                break;
            }
        }
        if (!path.startsWith(root))
            return false;
    }
    const QStringList folders = path.mid(root.size()).split(QLatin1Char('/'));
    if (folders.first() == QLatin1String("Android"))
        return false;
    for (qsizetype i = 0; i + 1 < folders.size(); ++i) {
        if (folders[i].startsWith(QLatin1Char('.')))
            return false; // hidden from the index, our trash folders among them
    }
    return true;
}

QCoro::Task<FolderDigests> RemoteSource::digests(
    QString folder, QStringList names, qint64 bytes, std::shared_ptr<CancelToken> cancel) const
{
    Q_UNUSED(folder)
    Q_UNUSED(names)
    Q_UNUSED(bytes)
    Q_UNUSED(cancel)
    co_return FolderDigests {};
}

QCoro::Task<void> RemoteSource::announceMedia(QStringList paths) const
{
    Q_UNUSED(paths)
    co_return;
}

QString RemoteSource::volumeRoot(const QString &path)
{
    static const QLatin1String storage("/storage/");
    if (!path.startsWith(storage))
        return {};
    const qsizetype end = path.indexOf(QLatin1Char('/'), storage.size());
    const QString volume = path.mid(storage.size(), end < 0 ? -1 : end - storage.size());
    // "emulated" is the shared storage the root folder lies on; "self" only links to it.
    if (!isPlainName(volume) || volume == QLatin1String("emulated") || volume == QLatin1String("self"))
        return {};
    return storage + volume;
}

QString RemoteSource::trashDirFor(const QString &path) const
{
    const QString volume = volumeRoot(path);
    if (volume.isEmpty() || path.size() <= volume.size() + 1)
        return trashDir();
    return volume + QLatin1Char('/') + QLatin1String(kPhoneTrashFolderName);
}

bool RemoteSource::isInTrash(const QString &path) const
{
    if (!isPlainName(posixFileName(path)) || path.endsWith(QLatin1Char('/')))
        return false;
    const QString folder = posixParentPath(path);
    if (folder == trashDir())
        return true;
    const QString volume = volumeRoot(folder);
    return !volume.isEmpty() && folder == volume + QLatin1Char('/') + QLatin1String(kPhoneTrashFolderName);
}

QCoro::Task<std::optional<qint64>> RemoteSource::freeSpace(QString) const
{
    co_return std::nullopt;
}

} // namespace tarnwick
