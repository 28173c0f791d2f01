#include "data/sides/folder_side.h"

#include "core/errors/errors.h"
#include "core/models/path_text.h"
#include "data/fs/local_fs_service.h"
#include "data/remote/remote_source.h"
#include "data/sides/folder_tree.h"

#include <QDir>
#include <QFileInfo>

namespace tarnwick {

ComputerSide::ComputerSide(std::shared_ptr<LocalFsService> fs)
    : m_fs(std::move(fs))
{
}

QString ComputerSide::home() const
{
    return LocalFsService::homeDir();
}

std::optional<QString> ComputerSide::parentFolder(const QString &folder) const
{
    QDir dir(folder);
    if (!dir.cdUp())
        return std::nullopt;
    const QString parent = dir.absolutePath();
    if (parent == folder)
        return std::nullopt;
    return parent;
}

QString ComputerSide::childPath(const QString &folder, const QString &name) const
{
    return QDir(folder).filePath(name);
}

QString ComputerSide::siblingPath(const QString &path, const QString &name) const
{
    return QDir(QFileInfo(path).path()).filePath(name);
}

QList<FolderSide::Crumb> ComputerSide::crumbs(const QString &folder) const
{
    QDir dir(folder);
    QList<Crumb> reversed;
    while (true) {
        const QString here = dir.absolutePath();
        reversed.prepend(Crumb { dir.isRoot() ? here : dir.dirName(), here });
        if (dir.isRoot() || !dir.cdUp())
            break;
    }
    return reversed;
}

QCoro::Task<QList<FileEntry>> ComputerSide::list(QString folder) const
{
    return m_fs->list(std::move(folder));
}

// Walked with links as links, so none is ever entered.
QCoro::Task<ItemTree> ComputerSide::tree(QString folder, std::shared_ptr<CancelToken> cancel, const ItemTree *) const
{
    return m_fs->tree(std::move(folder), std::move(cancel));
}

QCoro::Task<void> ComputerSide::makeFolder(QString path) const
{
    const QFileInfo taken(path);
    if (taken.exists() || taken.isSymLink())
        throw NameTakenException(posixFileName(path), taken.isDir());
    const std::shared_ptr<LocalFsService> fs = m_fs;
    co_await fs->mkdir(path);
}

QCoro::Task<void> ComputerSide::rename(QString from, QString to) const
{
    const std::shared_ptr<LocalFsService> fs = m_fs;
    try {
        co_await fs->move(from, to);
    } catch (const FileSystemException &) {
        // The move itself never replaces; what stands there only says why it failed.
        const QFileInfo taken(to);
        if (taken.exists() || taken.isSymLink())
            throw NameTakenException(posixFileName(to), taken.isDir());
        throw;
    }
}

PhoneSide::PhoneSide(std::shared_ptr<const RemoteSource> source, QString deviceId)
    : m_source(std::move(source))
    , m_deviceId(std::move(deviceId))
{
}

QString PhoneSide::home() const
{
    return m_source->rootPath();
}

std::optional<QString> PhoneSide::parentFolder(const QString &folder) const
{
    QString rest = folder;
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    const QString parent = posixParentPath(rest);
    return parent == QLatin1String("/") ? parent : parent + QLatin1Char('/');
}

QString PhoneSide::childPath(const QString &folder, const QString &name) const
{
    return posixJoin(folder, name);
}

QString PhoneSide::siblingPath(const QString &path, const QString &name) const
{
    return posixJoin(posixParentPath(path), name);
}

QList<FolderSide::Crumb> PhoneSide::crumbs(const QString &folder) const
{
    QString built = QStringLiteral("/");
    QList<Crumb> list { Crumb { built, built } };
    for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built += part + QLatin1Char('/');
        list.append(Crumb { part, built });
    }
    return list;
}

QString PhoneSide::folderPath(QString folder) const
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QCoro::Task<QList<FileEntry>> PhoneSide::list(QString folder) const
{
    return m_source->list(std::move(folder));
}

QCoro::Task<ItemTree> PhoneSide::tree(QString folder, std::shared_ptr<CancelToken> cancel, const ItemTree *guide) const
{
    const FolderLister list = [source = m_source](QString path) { return source->list(std::move(path)); };
    return listTree(list, std::move(folder), std::move(cancel), TreeLimits {}, guide);
}

// `mv` and `mkdir -p` on the phone would silently replace a file or move
// into a folder: the name is looked up first.
QCoro::Task<void> PhoneSide::makeFolder(QString path) const
{
    const std::shared_ptr<const RemoteSource> source = m_source;
    const qint64 size = co_await source->statSize(path);
    if (size >= 0)
        throw NameTakenException(posixFileName(path), std::nullopt);
    co_await source->mkdir(path);
}

QCoro::Task<void> PhoneSide::rename(QString from, QString to) const
{
    const std::shared_ptr<const RemoteSource> source = m_source;
    const qint64 size = co_await source->statSize(to);
    if (size >= 0)
        throw NameTakenException(posixFileName(to), std::nullopt);
    co_await source->move(from, to);
}

} // namespace tarnwick
