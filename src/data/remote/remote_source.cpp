#include "data/remote/remote_source.h"

#include "core/models/path_text.h"

namespace tarnwick {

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
