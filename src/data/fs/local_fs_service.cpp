#include "data/fs/local_fs_service.h"

#include "core/async/on_worker.h"
#include "core/errors/errors.h"
#include "core/models/entry_order.h"
#include "core/models/path_text.h"
#include "core/models/trash_item.h"
#include "data/fs/local_clock.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <type_traits>
#include <vector>

#if defined(Q_OS_DARWIN)
#include <copyfile.h>
#endif
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// ---------------------------------------------------------------------------
// Blocking helpers. They run on worker threads only and share nothing.

FileSystemException osFailure(const char *message, const QString &path, int error)
{
    return { QString::fromLatin1(message), path, error };
}

FileSystemException targetExists(const QString &path)
{
    return { QStringLiteral("Target already exists"), path, EEXIST };
}

FileSystemException intoItself(const QString &from)
{
    return { QStringLiteral("Cannot move a folder into itself"), from };
}

bool statPath(const QString &path, struct stat &st, bool followLinks)
{
    const QByteArray native = QFile::encodeName(path);
    return (followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) == 0;
}

bool isFolder(const QString &path)
{
    struct stat st;
    return statPath(path, st, true) && S_ISDIR(st.st_mode);
}

// Anything at all there, a dangling link included.
bool occupied(const QString &path)
{
    struct stat st;
    return statPath(path, st, false);
}

qint64 modifiedMs(const struct stat &st)
{
#if defined(Q_OS_DARWIN)
    const struct timespec &time = st.st_mtimespec;
#else
    const struct timespec &time = st.st_mtim;
#endif
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// Enumerates a folder's children. Qt's directory iterators cannot tell an
// empty folder from one that failed to open or to read, and a move that took
// such a silent gap for the whole folder would delete data with its source.
class DirReader {
public:
    explicit DirReader(QString path)
        : m_path(std::move(path))
    {
        m_dir = ::opendir(QFile::encodeName(m_path).constData());
        if (!m_dir)
            throw osFailure("Directory listing failed", m_path, errno);
    }
    ~DirReader() { ::closedir(m_dir); }
    DirReader(const DirReader &) = delete;
    DirReader &operator=(const DirReader &) = delete;

    int fd() const { return ::dirfd(m_dir); }

    // The next child's name, valid until the following call; null at the end.
    const char *next()
    {
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(m_dir);
            if (!entry) {
                if (errno != 0)
                    throw osFailure("Directory listing failed", m_path, errno);
                return nullptr;
            }
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                return name;
        }
    }

private:
    QString m_path;
    DIR *m_dir = nullptr;
};

QList<FileEntry> listFolder(const QString &folder)
{
    const QString hidden = QString::fromLatin1(kPhoneTrashFolderName);
    DirReader dir(folder);
    LocalClock clock;
    QList<FileEntry> entries;
    while (const char *raw = dir.next()) {
        const QString name = QFile::decodeName(raw);
        if (name == hidden)
            continue;
        FileEntry entry;
        entry.location = FileLocation::computer;
        struct stat st;
        if (::fstatat(dir.fd(), raw, &st, 0) == 0) {
            entry.isDir = S_ISDIR(st.st_mode);
            entry.size = entry.isDir ? -1 : qint64(st.st_size);
            entry.modified = clock.at(modifiedMs(st));
        } else {
            const int error = errno;
            // A link whose target is gone (or loops) is still an item of this
            // folder; there is just nothing behind it to describe.
            const bool dangling = (error == ENOENT || error == ELOOP || error == ENOTDIR)
                && ::fstatat(dir.fd(), raw, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            if (!dangling)
                continue;
            entry.size = -1;
        }
        entry.path = posixJoin(folder, name);
        entry.name = name;
        entries.append(std::move(entry));
    }
    return sortByNameFoldersFirst(std::move(entries));
}

ItemTree walkTree(const QString &root, const std::atomic_bool &stop, TreeLimits limits)
{
    const QString hidden = QString::fromLatin1(kPhoneTrashFolderName);
    const QString shown = QFileInfo(QDir::cleanPath(root)).fileName();
    ItemTree tree;
    struct Folder {
        QString relative;
        int depth = 0;
    };
    std::vector<Folder> pending { { QString(), 0 } };
    while (!pending.empty()) {
        if (stop)
            throw CancelledException();
        const Folder folder = std::move(pending.back());
        pending.pop_back();
        DirReader dir(folder.relative.isEmpty() ? root : posixJoin(root, folder.relative));
        while (const char *raw = dir.next()) {
            const QString name = QFile::decodeName(raw);
            if (name == hidden)
                continue;
            struct stat st;
            if (::fstatat(dir.fd(), raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const QString relative = folder.relative.isEmpty() ? name : folder.relative + QLatin1Char('/') + name;
            TreeItem item;
            if (S_ISDIR(st.st_mode)) {
                item.kind = TreeItem::Kind::folder;
                if (folder.depth + 1 > limits.maxDepth)
                    throw TreeTooLargeException::tooDeep(shown, limits.maxDepth);
                pending.push_back({ relative, folder.depth + 1 });
            } else if (S_ISLNK(st.st_mode)) {
                item.kind = TreeItem::Kind::link;
            } else {
                item.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : -1;
                item.modified = QDateTime::fromMSecsSinceEpoch(modifiedMs(st));
            }
            if (tree.size() >= limits.maxItems)
                throw TreeTooLargeException::tooMany(shown, limits.maxItems);
            tree.insert(relative, item);
        }
    }
    return tree;
}

qint64 regularFileSize(const QString &path)
{
    struct stat st;
    return statPath(path, st, true) && S_ISREG(st.st_mode) ? qint64(st.st_size) : -1;
}

void makePath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(clean);
    if (::mkdir(native.constData(), 0777) == 0)
        return;
    int error = errno;
    if (error == ENOENT) {
        const QString parent = QFileInfo(clean).path();
        if (parent != clean) {
            makePath(parent);
            if (::mkdir(native.constData(), 0777) == 0)
                return;
            error = errno;
        }
    }
    if (error == EEXIST && isFolder(clean))
        return;
    throw osFailure("Creation failed", path, error);
}

// On a case-insensitive volume "photo.jpg" -> "Photo.jpg" finds the source
// itself at the target; that rename replaces nothing.
bool sameItemRespelled(const QString &from, const QString &to)
{
    struct stat a, b;
    return from != to && from.compare(to, Qt::CaseInsensitive) == 0 && statPath(from, a, false)
        && statPath(to, b, false) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies one regular file to a path that must not exist yet, then checks
// that the copy has the source's full length. A failed copy leaves no
// partial file behind (the target was created here, so it is ours to drop).
void copyFile(const QString &source, const QString &target, bool keepModified, bool durable = false)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileSystemException(QStringLiteral("Copy failed"), source, in.errorString());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        if (occupied(target))
            throw targetExists(target);
        throw FileSystemException(QStringLiteral("Copy failed"), target, out.errorString());
    }
    const auto fail = [&](FileSystemException error) {
        out.close();
        QFile::remove(target);
        throw error;
    };
    const qint64 expected = in.size();
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const qint64 got = in.read(buffer.data(), kChunk);
        if (got < 0)
            fail(FileSystemException(QStringLiteral("Copy failed"), source, in.errorString()));
        if (got == 0)
            break;
        if (out.write(buffer.constData(), got) != got)
            fail(FileSystemException(QStringLiteral("Copy failed"), target, out.errorString()));
        copied += got;
    }
    out.setPermissions(in.permissions());
#if defined(Q_OS_DARWIN)
    // Extended attributes (Finder tags, quarantine, resource forks) travel with the file.
    if (::fcopyfile(in.handle(), out.handle(), nullptr, COPYFILE_XATTR) != 0)
        fail(osFailure("Copy failed", target, errno));
#endif
    if (keepModified)
        out.setFileTime(in.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    // A move deletes its source next: the copy must be on the disk first.
    if (durable && ::fsync(out.handle()) != 0)
        fail(osFailure("Copy failed", target, errno));
    out.close();
    struct stat st;
    if (copied != expected || !statPath(target, st, false) || qint64(st.st_size) != expected) {
        QFile::remove(target);
        throw FileSystemException(
            QStringLiteral("Copied file size does not match the source (%1 of %2 bytes)").arg(copied).arg(expected),
            target);
    }
}

void syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        throw osFailure("Copy failed", path, errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; that is no failure of the copy.
    if (result != 0 && error != EINVAL && error != ENOTSUP)
        throw osFailure("Copy failed", path, error);
}

void copyLink(const QString &source, const QString &target)
{
    QByteArray destination(4096, Qt::Uninitialized);
    const QByteArray native = QFile::encodeName(source);
    const ssize_t length = ::readlink(native.constData(), destination.data(), size_t(destination.size()));
    if (length < 0 || length >= destination.size())
        throw osFailure("Copy failed", source, length < 0 ? errno : ENAMETOOLONG);
    destination.truncate(length);
    if (::symlink(destination.constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        if (error == EEXIST)
            throw targetExists(target);
        throw osFailure("Copy failed", target, error);
    }
}

// Before a copy-then-delete: everything in the tree can be carried over, and
// the tree lies on one volume. A volume mounted inside would be emptied by the
// delete that follows the copy.
void checkMovable(const QString &path, dev_t device)
{
    DirReader dir(path);
    while (const char *raw = dir.next()) {
        const QString child = posixJoin(path, QFile::decodeName(raw));
        struct stat st;
        if (::fstatat(dir.fd(), raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
            throw osFailure("Move failed", child, errno);
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != device)
                throw FileSystemException(QStringLiteral("Cannot move a folder that holds a mounted volume"), child);
            checkMovable(child, device);
        } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            throw FileSystemException(QStringLiteral("Cannot move a socket, pipe or device to another volume"), child);
        }
    }
}

// What a copy saw of one source item before copying it. The delete that
// follows a move across volumes removes an item only while it still matches.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;

    explicit Identity(const struct stat &st)
        : device(st.st_dev)
        , inode(st.st_ino)
        , type(st.st_mode & S_IFMT)
        , size(st.st_size)
    {
#if defined(Q_OS_DARWIN)
        const struct timespec &time = st.st_mtimespec;
#else
        const struct timespec &time = st.st_mtim;
#endif
        modifiedNs = qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
    }
    // A folder's own size and time change with its children; those are judged one by one.
    bool matches(const struct stat &st) const
    {
        const Identity now(st);
        if (now.device != device || now.inode != inode || now.type != type)
            return false;
        return type == S_IFDIR || (now.size == size && now.modifiedNs == modifiedNs);
    }
};
// Native path -> the item as it was copied.
using CopiedItems = QHash<QByteArray, Identity>;

// Depth first. Folders, regular files and symbolic links (as links) are
// copied; every file is synced before the caller deletes the source. A
// folder's children are those listed when its copy begins: what appears in
// it later is not copied, and so not deleted. The target folder must not
// exist yet, so nothing is ever merged into existing data.
void copyTree(const QString &source, const QString &target, CopiedItems &copied)
{
    const QString clean = QDir::cleanPath(target);
    const QString parent = QFileInfo(clean).path();
    if (parent != clean)
        makePath(parent);
    if (::mkdir(QFile::encodeName(clean).constData(), 0777) != 0) {
        const int error = errno;
        if (error == EEXIST)
            throw targetExists(target);
        throw osFailure("Creation failed", target, error);
    }
    QList<QByteArray> children;
    {
        DirReader dir(source);
        while (const char *raw = dir.next())
            children.append(QByteArray(raw));
    }
    for (const QByteArray &raw : std::as_const(children)) {
        const QString name = QFile::decodeName(raw);
        const QString child = posixJoin(source, name);
        struct stat st;
        if (!statPath(child, st, false))
            throw osFailure("Copy failed", child, errno);
        if (S_ISDIR(st.st_mode))
            copyTree(child, posixJoin(target, name), copied);
        else if (S_ISREG(st.st_mode))
            copyFile(child, posixJoin(target, name), true, true);
        else if (S_ISLNK(st.st_mode))
            copyLink(child, posixJoin(target, name));
        else
            throw FileSystemException(QStringLiteral("Cannot move a socket, pipe or device to another volume"), child);
        copied.insert(QFile::encodeName(child), Identity(st));
    }
    QFile::setPermissions(target, QFileInfo(source).permissions());
    syncFolder(target);
}

// Deletes what a copy carried over and nothing else: an item that is new, or
// no longer the one that was copied, stays, and with it the folders that
// hold it. The result is how many such items were kept.
int removeCopied(const QString &path, const CopiedItems &copied)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return 0;
        throw osFailure("Deletion failed", path, errno);
    }
    const auto known = copied.constFind(native);
    if (known == copied.cend() || !known->matches(st))
        return 1;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(native.constData()) != 0 && errno != ENOENT)
            throw osFailure("Deletion failed", path, errno);
        return 0;
    }
    QList<QByteArray> children;
    {
        DirReader dir(path);
        while (const char *raw = dir.next())
            children.append(QByteArray(raw));
    }
    int kept = 0;
    for (const QByteArray &raw : std::as_const(children))
        kept += removeCopied(posixJoin(path, QFile::decodeName(raw)), copied);
    if (kept == 0 && ::rmdir(native.constData()) != 0) {
        const int error = errno;
        // Something arrived after the folder was read.
        if (error == ENOTEMPTY || error == EEXIST)
            return 1;
        if (error != ENOENT)
            throw osFailure("Deletion failed", path, error);
    }
    return kept;
}

// A mount point, or the root of a volume: its device differs from its parent's.
bool isMountPoint(const QString &path)
{
    struct stat own, up;
    if (!statPath(path, own, false) || !S_ISDIR(own.st_mode))
        return false;
    if (!statPath(posixJoin(path, QStringLiteral("..")), up, false))
        return false;
    return own.st_dev != up.st_dev || own.st_ino == up.st_ino;
}

// Deletes a folder tree without ever following a link out of it.
void removeTree(const QString &path)
{
    QList<QByteArray> children;
    {
        DirReader dir(path);
        while (const char *raw = dir.next())
            children.append(QByteArray(raw));
    }
    const QByteArray folder = QFile::encodeName(path);
    for (const QByteArray &raw : std::as_const(children)) {
        const QByteArray childNative = folder + '/' + raw;
        struct stat st;
        if (::lstat(childNative.constData(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            throw osFailure("Deletion failed", QFile::decodeName(childNative), errno);
        }
        if (S_ISDIR(st.st_mode))
            removeTree(QFile::decodeName(childNative));
        else if (::unlink(childNative.constData()) != 0 && errno != ENOENT)
            throw osFailure("Deletion failed", QFile::decodeName(childNative), errno);
    }
    if (::rmdir(folder.constData()) != 0 && errno != ENOENT)
        throw osFailure("Deletion failed", path, errno);
}

void removeItem(const QString &path)
{
    struct stat st;
    if (!statPath(path, st, true)) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || error == ELOOP) {
            // A link to nothing is still an item of its own: it goes.
            struct stat own;
            if (statPath(path, own, false) && S_ISLNK(own.st_mode) && ::unlink(QFile::encodeName(path).constData()) != 0
                && errno != ENOENT)
                throw osFailure("Deletion failed", path, errno);
            return;
        }
        throw osFailure("Deletion failed", path, error);
    }
    struct stat own;
    const bool link = statPath(path, own, false) && S_ISLNK(own.st_mode);
    if (S_ISDIR(st.st_mode) && !link) {
        removeTree(path);
        return;
    }
    // A file, or a link (to a folder too): the link goes, its target stays.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw osFailure("Deletion failed", path, errno);
}

bool sameOrInside(const QString &inner, const QString &outer)
{
    if (inner == outer)
        return true;
    return inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

QString normalised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The same question with links resolved, for the copy fallback: a copy into
// its own tree through a link would never end.
bool resolvedInside(const QString &to, const QString &from)
{
    const QString realFrom = QFileInfo(from).canonicalFilePath();
    const QFileInfo target(normalised(to));
    const QString realParent = QFileInfo(target.path()).canonicalFilePath();
    if (realFrom.isEmpty() || realParent.isEmpty())
        return false;
    return sameOrInside(posixJoin(realParent, target.fileName()), realFrom);
}

// An error met while copying under the hidden name, told about the target.
FileSystemException aboutTarget(const FileSystemException &error, const QString &partial, const QString &to)
{
    QString path = error.path();
    if (path == partial || path.startsWith(partial + QLatin1Char('/')))
        path = to + path.mid(partial.size());
    return { error.message(), path, error.osError(), error.code() };
}

int moveItem(const QString &from, const QString &to)
{
    struct stat own;
    const bool link = statPath(from, own, false) && S_ISLNK(own.st_mode);
    const bool folder = isFolder(from);
    if (folder && sameOrInside(normalised(to), normalised(from)))
        throw intoItself(from);
    if (!link && isMountPoint(from))
        throw FileSystemException(QStringLiteral("Cannot move a mounted volume"), from);
    int error = renameNoReplace(from, to);
    if (error == ENOENT && occupied(from)) {
        // The target's folder is missing: made here, as a copy would make it.
        const QString parent = QFileInfo(QDir::cleanPath(to)).path();
        if (!isFolder(parent)) {
            makePath(parent);
            error = renameNoReplace(from, to);
        }
    }
    if (error == EEXIST && sameItemRespelled(from, to))
        error = ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
    if (error == 0)
        return 0;
    if (error == EEXIST || error == ENOTEMPTY)
        throw targetExists(to);
    // Only another volume justifies copy-then-delete. Permission, a read-only
    // volume or a busy item are the user's to know about: a copy would
    // succeed where the delete then fails, or empty something in use.
    if (error != EXDEV)
        throw osFailure("Move failed", from, error);
    if (occupied(to))
        throw targetExists(to);
    if (folder && !link && resolvedInside(to, from))
        throw intoItself(from);
    if (folder && !link)
        checkMovable(from, own.st_dev);
    // The copy is made under a hidden name and takes the target's name only
    // when whole: a copy cut short never looks like the item, and the next
    // start can tell it from a finished one.
    const QString partial = crossVolumeCopyPath(to);
    if (occupied(partial))
        throw FileSystemException(QStringLiteral("An unfinished copy is in the way"), partial);
    CopiedItems copied;
    copied.insert(QFile::encodeName(from), Identity(own));
    try {
        if (link)
            copyLink(from, partial);
        else if (folder)
            copyTree(from, partial, copied);
        else
            copyFile(from, partial, true, true);
        if (const int placed = renameNoReplace(partial, to); placed != 0)
            throw placed == EEXIST || placed == ENOTEMPTY ? targetExists(to) : osFailure("Move failed", to, placed);
        syncFolder(QFileInfo(QDir::cleanPath(to)).path());
    } catch (const FileSystemException &failure) {
        // Made here under a name nobody else uses: ours to drop.
        try {
            removeItem(partial);
        } catch (...) {
        }
        throw aboutTarget(failure, partial, to);
    }
    // Every file arrived with its full length; only now may the source go,
    // and only as far as it was copied.
    return removeCopied(from, copied);
}

void copyFileInto(const QString &path, const QString &folder)
{
    struct stat st;
    if (!statPath(path, st, true) || !S_ISREG(st.st_mode))
        return;
    copyFile(path, posixJoin(folder, QFileInfo(path).fileName()), false);
}

} // namespace

// 0 on success, else errno. rename(2) silently replaces a file (or an empty
// folder) at the target, so ask for a rename that refuses instead.
int renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#elif defined(Q_OS_DARWIN) && defined(RENAME_EXCL)
    if (::renamex_np(source.constData(), target.constData(), RENAME_EXCL) == 0)
        return 0;
    if (errno != ENOTSUP)
        return errno;
#endif
    // A file system without an exclusive rename: look first. Not atomic, but
    // the most such a file system offers.
    struct stat st;
    if (::lstat(target.constData(), &st) == 0)
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

void requireDirectlyIn(const QString &folder, const QString &path)
{
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = cut < 0 ? QStringLiteral(".") : cut == 0 ? QStringLiteral("/") : path.left(cut);
    const QStringView name = QStringView(path).sliced(cut + 1);
    if (isPlainName(name) && !folder.isEmpty() && QDir::cleanPath(parent) == QDir::cleanPath(folder))
        return;
    throw FileSystemException(
        QStringLiteral("Refused to write outside %1").arg(visibleName(folder)), visibleName(path));
}

QString crossVolumeCopyPath(const QString &target)
{
    const QString clean = QDir::cleanPath(target);
    const QString name = QFileInfo(clean).fileName();
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(name), QCryptographicHash::Sha1).toHex();
    QString hint = name.left(64);
    for (QChar &c : hint) {
        if (c.isSurrogate())
            c = QLatin1Char('_');
    }
    return posixJoin(
        QFileInfo(clean).path(), QStringLiteral(".%1.tarnwick-%2.part").arg(hint, QLatin1String(digest.left(16))));
}

namespace {

QString parentOf(const QString &cleanPath)
{
    return QFileInfo(cleanPath).path();
}

// The folder is the top of its volume: its parent lies on another one, or it is "/".
bool isVolumeTop(const QString &folder)
{
    if (folder == QLatin1String("/"))
        return true;
    struct stat own, up;
    return statPath(folder, own, false) && S_ISDIR(own.st_mode) && statPath(parentOf(folder), up, true)
        && own.st_dev != up.st_dev;
}

// The device the folder lives on, or would once made: that of its nearest existing ancestor.
std::optional<dev_t> deviceOfFolder(QString folder)
{
    for (;;) {
        struct stat st;
        if (statPath(folder, st, true))
            return st.st_dev;
        const QString up = parentOf(folder);
        if (up == folder)
            return std::nullopt;
        folder = up;
    }
}

// Made here or found: a real folder (no link), ours, on `device`, private to us.
bool usableVolumeTrash(const QString &folder, dev_t device)
{
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || st.st_dev != device)
        return false;
    return (st.st_mode & 07777) == 0700 || ::chmod(native.constData(), 0700) == 0;
}

QString trashFolderOf(const QString &path, const QString &homeTrash)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat item;
    if (!statPath(clean, item, false))
        throw osFailure("Move failed", path, errno);
    if (deviceOfFolder(QDir::cleanPath(homeTrash)) != item.st_dev) {
        // The top of the item's own volume, found through the real path of its folder.
        QString top = QFileInfo(parentOf(clean)).canonicalFilePath();
        struct stat st;
        if (!top.isEmpty() && statPath(top, st, true) && st.st_dev == item.st_dev) {
            while (top != QLatin1String("/")) {
                const QString up = parentOf(top);
                if (!statPath(up, st, true) || st.st_dev != item.st_dev)
                    break;
                top = up;
            }
            QString folder = posixJoin(top, QString::fromLatin1(kPhoneTrashFolderName));
            if (usableVolumeTrash(folder, item.st_dev))
                return folder;
        }
    }
    makePath(homeTrash);
    return homeTrash;
}

bool inTrash(const QString &path, const QString &homeTrash)
{
    if (!path.startsWith(QLatin1Char('/')) || QDir::cleanPath(path) != path)
        return false;
    const QString folder = parentOf(path);
    if (QFileInfo(path).fileName().isEmpty() || folder == path)
        return false;
    if (folder == QDir::cleanPath(homeTrash))
        return true;
    if (QFileInfo(folder).fileName() != QLatin1String(kPhoneTrashFolderName))
        return false;
    struct stat st;
    if (!statPath(folder, st, false))
        // A drive that is not there now: nothing there to delete.
        return errno == ENOENT;
    return S_ISDIR(st.st_mode) && isVolumeTop(parentOf(folder));
}

} // namespace

QString LocalFsService::homeDir()
{
    if (qEnvironmentVariableIsSet("HOME"))
        return qEnvironmentVariable("HOME");
    if (qEnvironmentVariableIsSet("USERPROFILE"))
        return qEnvironmentVariable("USERPROFILE");
    return QDir::currentPath();
}

QCoro::Task<QList<FileEntry>> LocalFsService::list(QString folder) const
{
    return onWorker([folder = std::move(folder)] { return listFolder(folder); });
}

QCoro::Task<ItemTree> LocalFsService::tree(QString folder, std::shared_ptr<CancelToken> cancel, TreeLimits limits) const
{
    // The token belongs to this thread; the walk reads a flag it sets.
    auto stop = std::make_shared<std::atomic_bool>(false);
    const CancelSubscription stopping(cancel, [stop](bool) { *stop = true; });
    // Named, not a temporary in the co_await: GCC 12 destroys a lambda there twice.
    QCoro::Task<ItemTree> walking = onWorker([folder, stop, limits] { return walkTree(folder, *stop, limits); });
    co_return co_await std::move(walking);
}

QCoro::Task<qint64> LocalFsService::sizeOf(QString path) const
{
    return onWorker([path = std::move(path)] { return regularFileSize(path); });
}

QCoro::Task<void> LocalFsService::mkdir(QString path) const
{
    return onWorker([path = std::move(path)] { makePath(path); });
}

QCoro::Task<int> LocalFsService::move(QString from, QString to) const
{
    return onWorker([from = std::move(from), to = std::move(to)] { return moveItem(from, to); });
}

QCoro::Task<QString> LocalFsService::trashFolderFor(QString path, QString homeTrash) const
{
    return onWorker(
        [path = std::move(path), homeTrash = std::move(homeTrash)] { return trashFolderOf(path, homeTrash); });
}

QCoro::Task<bool> LocalFsService::liesInTrash(QString path, QString homeTrash) const
{
    return onWorker([path = std::move(path), homeTrash = std::move(homeTrash)] { return inTrash(path, homeTrash); });
}

QCoro::Task<void> LocalFsService::copyInto(QString path, QString folder) const
{
    return onWorker([path = std::move(path), folder = std::move(folder)] { copyFileInto(path, folder); });
}

QCoro::Task<void> LocalFsService::remove(QString path) const
{
    return onWorker([path = std::move(path)] { removeItem(path); });
}

} // namespace tarnwick
