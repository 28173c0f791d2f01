#include "core/errors/errors.h"
#include "data/fs/local_fs_service.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using test::runTask;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void link(const QString &target, const QString &linkPath)
{
    QVERIFY2(QFile::link(target, linkPath), qPrintable(linkPath));
}

// Everything under a folder as "relative path=content" (folders as "path/",
// links as "path->target"), for comparing a whole tree before and after.
QStringList snapshot(const QString &root)
{
    QStringList lines;
    if (!QFileInfo(root).isDir() || QFileInfo(root).isSymLink()) {
        const QFileInfo info(root);
        if (info.isSymLink())
            return { QStringLiteral("->") + info.symLinkTarget() };
        if (info.exists())
            return { QStringLiteral("=") + QString::fromUtf8(readFile(root)) };
        return {};
    }
    const QDir dir(root);
    const auto entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : entries) {
        if (info.isSymLink())
            lines.append(info.fileName() + QStringLiteral("->") + info.symLinkTarget());
        else if (info.isDir()) {
            lines.append(info.fileName() + QStringLiteral("/"));
            for (const QString &inner : snapshot(info.filePath()))
                lines.append(info.fileName() + QStringLiteral("/") + inner);
        } else {
            lines.append(info.fileName() + QStringLiteral("=") + QString::fromUtf8(readFile(info.filePath())));
        }
    }
    return lines;
}

dev_t deviceOf(const QString &path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// Runs the operation and returns the file-system error it failed with.
template <typename T> std::optional<FileSystemException> failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const FileSystemException &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

class LocalFsTest : public QObject {
    Q_OBJECT

private:
    LocalFsService fs;
    std::unique_ptr<QTemporaryDir> tmp;

    QString at(const QString &relative) const { return tmp->filePath(relative); }

    // A second file system for moves that cannot be a rename.
    std::unique_ptr<QTemporaryDir> otherVolume()
    {
        auto shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tarnwick-test-XXXXXX"));
        if (!shm->isValid() || deviceOf(shm->path()) == deviceOf(tmp->path()))
            return nullptr;
        return shm;
    }

private slots:
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
    }

    void listShowsEverythingButThePhoneTrashFolder()
    {
        QDir().mkpath(at(QStringLiteral("home/.AndroidTarnwickTrash/kept")));
        QDir().mkpath(at(QStringLiteral("home/Documents")));
        QDir().mkpath(at(QStringLiteral("elsewhere/Music")));
        writeFile(at(QStringLiteral("home/.profile")), "export A=1\n");
        writeFile(at(QStringLiteral("home/b")), "bbb");
        writeFile(at(QStringLiteral("home/A")), "AAAA");
        writeFile(at(QStringLiteral("home/a")), "");
        writeFile(at(QStringLiteral("elsewhere/target.txt")), "12345");
        link(at(QStringLiteral("elsewhere/Music")), at(QStringLiteral("home/music-link")));
        link(at(QStringLiteral("elsewhere/target.txt")), at(QStringLiteral("home/file-link")));
        link(at(QStringLiteral("elsewhere/gone")), at(QStringLiteral("home/dangling")));

        const QString folder = at(QStringLiteral("home"));
        const QList<FileEntry> entries = runTask(fs.list(folder));

        QStringList shown;
        for (const FileEntry &entry : entries) {
            shown.append(QStringLiteral("%1 %2 %3")
                             .arg(entry.name, entry.isDir ? QLatin1String("dir") : QLatin1String("file"))
                             .arg(entry.size));
            QCOMPARE(entry.path, folder + QLatin1Char('/') + entry.name);
            QCOMPARE(entry.location, FileLocation::computer);
            if (entry.name == QLatin1String("dangling"))
                QVERIFY(!entry.modified);
            else
                QCOMPARE(*entry.modified, QFileInfo(entry.path).lastModified());
        }
        // Folders first (a link to a folder is one); then names compared in
        // lower case, so A and a (equal there, in either order) come before
        // b; the dangling link is a file of unknown size.
        if (shown.value(3).startsWith(QLatin1String("a ")))
            shown.swapItemsAt(3, 4);
        QCOMPARE(shown,
            QStringList({ QStringLiteral("Documents dir -1"), QStringLiteral("music-link dir -1"),
                QStringLiteral(".profile file 11"), QStringLiteral("A file 4"), QStringLiteral("a file 0"),
                QStringLiteral("b file 3"), QStringLiteral("dangling file -1"), QStringLiteral("file-link file 5") }));
    }

    void listHidesAPlainFileNamedLikeThePhoneTrash()
    {
        writeFile(at(QStringLiteral("f/.AndroidTarnwickTrash")), "x");
        writeFile(at(QStringLiteral("f/.AndroidTarnwickTrash2")), "x");
        const QList<FileEntry> entries = runTask(fs.list(at(QStringLiteral("f/"))));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().name, QStringLiteral(".AndroidTarnwickTrash2"));
        QCOMPARE(entries.first().path, at(QStringLiteral("f/.AndroidTarnwickTrash2")));
    }

    void listFailsForWhatIsNoFolder_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing") << QStringLiteral("nothing-here");
        QTest::newRow("a file") << QStringLiteral("plain.txt");
    }
    void listFailsForWhatIsNoFolder()
    {
        QFETCH(QString, relative);
        writeFile(at(QStringLiteral("plain.txt")), "x");
        const auto error = failureOf(fs.list(at(relative)));
        QVERIFY(error);
        QCOMPARE(error->path(), at(relative));
        QVERIFY(!error->osError().isEmpty());
    }

    void sizeOf_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<qint64>("size");
        QTest::newRow("file") << QStringLiteral("seven.txt") << qint64(7);
        QTest::newRow("empty file") << QStringLiteral("empty.txt") << qint64(0);
        QTest::newRow("link to file") << QStringLiteral("seven-link") << qint64(7);
        QTest::newRow("folder") << QStringLiteral("folder") << qint64(-1);
        QTest::newRow("missing") << QStringLiteral("missing") << qint64(-1);
    }
    void sizeOf()
    {
        QFETCH(QString, relative);
        QFETCH(qint64, size);
        writeFile(at(QStringLiteral("seven.txt")), "1234567");
        writeFile(at(QStringLiteral("empty.txt")), "");
        link(at(QStringLiteral("seven.txt")), at(QStringLiteral("seven-link")));
        QDir().mkpath(at(QStringLiteral("folder")));
        QCOMPARE(runTask(fs.sizeOf(at(relative))), size);
    }

    void mkdirMakesParentsAndAcceptsAnExistingFolder()
    {
        const QString deep = at(QStringLiteral("a/b/c"));
        runTask(fs.mkdir(deep));
        QVERIFY(QFileInfo(deep).isDir());
        writeFile(deep + QStringLiteral("/keep.txt"), "kept");
        runTask(fs.mkdir(deep));
        QCOMPARE(readFile(deep + QStringLiteral("/keep.txt")), QByteArray("kept"));

        writeFile(at(QStringLiteral("file")), "x");
        const auto error = failureOf(fs.mkdir(at(QStringLiteral("file"))));
        QVERIFY(error);
        QCOMPARE(error->path(), at(QStringLiteral("file")));
        const auto nested = failureOf(fs.mkdir(at(QStringLiteral("file/sub"))));
        QVERIFY(nested);
    }

    void moveFolderIntoItselfIsRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("same path") << QStringLiteral("x/Photos");
        QTest::newRow("same path, trailing slash") << QStringLiteral("x/Photos/");
        QTest::newRow("child") << QStringLiteral("x/Photos/2020");
        QTest::newRow("grandchild via dots") << QStringLiteral("x/other/../Photos/./a/b");
    }
    void moveFolderIntoItselfIsRefused()
    {
        QFETCH(QString, target);
        writeFile(at(QStringLiteral("x/Photos/one.jpg")), "1");
        QDir().mkpath(at(QStringLiteral("x/other")));
        const QStringList before = snapshot(at(QStringLiteral("x")));

        const auto error = failureOf(fs.move(at(QStringLiteral("x/Photos")), at(target)));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Cannot move a folder into itself"));
        QCOMPARE(error->path(), at(QStringLiteral("x/Photos")));
        QCOMPARE(snapshot(at(QStringLiteral("x"))), before);
    }

    void moveRenamesInPlace()
    {
        writeFile(at(QStringLiteral("x/Photos/one.jpg")), "1");
        // A name that merely begins like the source is not inside it.
        runTask(fs.move(at(QStringLiteral("x/Photos")), at(QStringLiteral("x/Photos-old"))));
        QCOMPARE(snapshot(at(QStringLiteral("x"))),
            QStringList({ QStringLiteral("Photos-old/"), QStringLiteral("Photos-old/one.jpg=1") }));
        runTask(fs.move(at(QStringLiteral("x/Photos-old/one.jpg")), at(QStringLiteral("x/renamed.jpg"))));
        QCOMPARE(readFile(at(QStringLiteral("x/renamed.jpg"))), QByteArray("1"));
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("x/Photos-old/one.jpg"))));
    }

    void moveAcrossFileSystems()
    {
        auto shm = otherVolume();
        if (!shm)
            QSKIP("/dev/shm is not a second file system here; the copy-then-delete path is not exercised");
        const QString source = shm->filePath(QStringLiteral("Album"));
        writeFile(source + QStringLiteral("/a.jpg"), "first photo");
        writeFile(source + QStringLiteral("/nested/deeper/b.jpg"), QByteArray(3 << 20, 'b'));
        writeFile(source + QStringLiteral("/.hidden"), "dot");
        writeFile(source + QStringLiteral("/empty"), "");
        QDir().mkpath(source + QStringLiteral("/no-files"));
        link(source + QStringLiteral("/a.jpg"), source + QStringLiteral("/link-to-a"));
        link(source + QStringLiteral("/nested"), source + QStringLiteral("/link-to-nested"));
        const QDateTime aTime = QFileInfo(source + QStringLiteral("/a.jpg")).lastModified().addSecs(-3600);
        {
            QFile a(source + QStringLiteral("/a.jpg"));
            QVERIFY(a.open(QIODevice::ReadWrite));
            QVERIFY(a.setFileTime(aTime, QFileDevice::FileModificationTime));
        }
        const QStringList expected = snapshot(source);

        const QString target = at(QStringLiteral("moved/Album"));
        runTask(fs.move(source, target));
        QVERIFY(!QFileInfo::exists(source));
        // Everything arrives whole, links as links pointing where they did.
        QCOMPARE(snapshot(target), expected);
        QCOMPARE(QFileInfo(target + QStringLiteral("/a.jpg")).lastModified(), aTime);

        const QString file = shm->filePath(QStringLiteral("single.bin"));
        writeFile(file, "payload");
        runTask(fs.move(file, at(QStringLiteral("single.bin"))));
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(readFile(at(QStringLiteral("single.bin"))), QByteArray("payload"));
    }

    // Only another volume justifies copy-then-delete: a mount point (busy), a
    // read-only volume or a missing permission fail the move and leave
    // everything where it was.
    void renameFailuresNeverCopyAndDelete_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("mount point (EBUSY)") << "mount point"
                                             << "Cannot move a mounted volume";
        QTest::newRow("read-only volume (EROFS)") << "read-only"
                                                  << "Move failed";
        QTest::newRow("no write permission (EACCES)") << "no permission"
                                                      << "Move failed";
        QTest::newRow("volume mounted inside a folder moved across volumes")
            << "mounted inside"
            << "Cannot move a folder that holds a mounted volume";
    }

    void renameFailuresNeverCopyAndDelete()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        const QString root = at(QStringLiteral("area"));
        QString from = root + QStringLiteral("/item");
        QString to = at(QStringLiteral("moved"));
        QStringList mounts;
        const auto mountTmpfs = [&](const QString &where) {
            QDir().mkpath(where);
            if (::mount("none", QFile::encodeName(where).constData(), "tmpfs", 0, nullptr) != 0)
                return false;
            mounts.prepend(where);
            return true;
        };
        const auto cleanup = qScopeGuard([&] {
            for (const QString &where : std::as_const(mounts))
                ::umount2(QFile::encodeName(where).constData(), MNT_DETACH);
            QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        std::unique_ptr<QTemporaryDir> shm;
        if (situation == QLatin1String("mount point")) {
            if (!mountTmpfs(from))
                QSKIP("mounting a tmpfs needs privileges this run does not have");
            writeFile(from + QStringLiteral("/photo.jpg"), "on the drive");
        } else if (situation == QLatin1String("read-only")) {
            writeFile(from + QStringLiteral("/photo.jpg"), "kept");
            const QByteArray native = QFile::encodeName(root);
            if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0)
                QSKIP("a read-only bind mount needs privileges this run does not have");
            mounts.prepend(root);
            if (::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                QSKIP("remounting read-only needs privileges this run does not have");
            to = root + QStringLiteral("/renamed");
        } else if (situation == QLatin1String("no permission")) {
            if (::geteuid() == 0)
                QSKIP("permissions do not bind the superuser; the read-only case covers a refused rename");
            writeFile(from + QStringLiteral("/photo.jpg"), "kept");
            QVERIFY(QFile::setPermissions(root, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            shm = otherVolume();
            if (!shm)
                QSKIP("/dev/shm is not a second file system here");
            from = shm->filePath(QStringLiteral("Album"));
            writeFile(from + QStringLiteral("/a.jpg"), "album");
            if (!mountTmpfs(from + QStringLiteral("/drive")))
                QSKIP("mounting a tmpfs needs privileges this run does not have");
            writeFile(from + QStringLiteral("/drive/photo.jpg"), "on the drive");
        }
        const QStringList before = snapshot(from);
        const std::optional<FileSystemException> failure = failureOf(fs.move(from, to));
        QVERIFY(failure.has_value());
        QCOMPARE(failure->message(), message);
        QCOMPARE(snapshot(from), before);
        QVERIFY(!QFileInfo::exists(to));
    }

    // A link moved to another volume stays a link.
    void linkMovedAcrossVolumesStaysALink()
    {
        auto shm = otherVolume();
        if (!shm)
            QSKIP("/dev/shm is not a second file system here");
        writeFile(at(QStringLiteral("target.txt")), "target");
        const QString from = shm->filePath(QStringLiteral("shortcut"));
        link(at(QStringLiteral("target.txt")), from);
        runTask(fs.move(from, at(QStringLiteral("shortcut"))));
        QVERIFY(!QFileInfo(from).isSymLink());
        QCOMPARE(QFileInfo(at(QStringLiteral("shortcut"))).symLinkTarget(), at(QStringLiteral("target.txt")));
        QCOMPARE(readFile(at(QStringLiteral("target.txt"))), QByteArray("target"));
    }

    void interruptedCopyKeepsTheSource()
    {
        auto shm = otherVolume();
        if (!shm)
            QSKIP("/dev/shm is not a second file system here; the copy-then-delete path is not exercised");
        const QString source = shm->filePath(QStringLiteral("Big"));
        writeFile(source + QStringLiteral("/small.txt"), "small");
        writeFile(source + QStringLiteral("/sub/large.bin"), QByteArray(4 << 20, 'L'));
        const QStringList before = snapshot(source);

        // Writing past 1 MiB fails (EFBIG) for this process: the copy breaks
        // half-way through the large file, as on a full disk.
        struct rlimit saved { };
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        limited.rlim_cur = 1 << 20;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
        const auto error = failureOf(fs.move(source, at(QStringLiteral("Big"))));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(error);
        QCOMPARE(error->path(), at(QStringLiteral("Big/sub/large.bin")));
        QCOMPARE(snapshot(source), before);
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("Big/sub/large.bin"))));
    }

    void existingTargetIsNeverReplaced_data()
    {
        QTest::addColumn<bool>("crossVolume");
        QTest::addColumn<bool>("sourceIsFolder");
        QTest::addColumn<bool>("targetIsFolder");
        for (const bool cross : { false, true }) {
            const char *where = cross ? "across file systems" : "same file system";
            QTest::addRow("file onto file, %s", where) << cross << false << false;
            QTest::addRow("file onto folder, %s", where) << cross << false << true;
            QTest::addRow("folder onto empty folder, %s", where) << cross << true << true;
            QTest::addRow("folder onto file, %s", where) << cross << true << false;
        }
    }
    void existingTargetIsNeverReplaced()
    {
        QFETCH(bool, crossVolume);
        QFETCH(bool, sourceIsFolder);
        QFETCH(bool, targetIsFolder);
        std::unique_ptr<QTemporaryDir> shm;
        if (crossVolume) {
            shm = otherVolume();
            if (!shm)
                QSKIP("/dev/shm is not a second file system here");
        }
        const QString source = crossVolume ? shm->filePath(QStringLiteral("item")) : at(QStringLiteral("src/item"));
        const QString target = at(QStringLiteral("dst/item"));
        if (sourceIsFolder)
            writeFile(source + QStringLiteral("/inside.txt"), "source inside");
        else
            writeFile(source, "source bytes");
        if (targetIsFolder)
            QDir().mkpath(target);
        else
            writeFile(target, "target bytes");
        const QStringList sourceBefore = snapshot(source);
        const QStringList targetBefore = snapshot(target);

        const auto error = failureOf(fs.move(source, target));
        QVERIFY(error);
        QCOMPARE(error->path(), target);
        QCOMPARE(error->message(), QStringLiteral("Target already exists"));
        QCOMPARE(snapshot(source), sourceBefore);
        QCOMPARE(snapshot(target), targetBefore);
    }

    void copyInto()
    {
        writeFile(at(QStringLiteral("in/photo.jpg")), "jpeg bytes");
        QDir().mkpath(at(QStringLiteral("in/folder")));
        QDir().mkpath(at(QStringLiteral("out")));

        runTask(fs.copyInto(at(QStringLiteral("in/photo.jpg")), at(QStringLiteral("out"))));
        QCOMPARE(readFile(at(QStringLiteral("out/photo.jpg"))), QByteArray("jpeg bytes"));
        QCOMPARE(readFile(at(QStringLiteral("in/photo.jpg"))), QByteArray("jpeg bytes"));

        // A folder or a missing path is ignored without error.
        runTask(fs.copyInto(at(QStringLiteral("in/folder")), at(QStringLiteral("out"))));
        runTask(fs.copyInto(at(QStringLiteral("in/missing")), at(QStringLiteral("out"))));
        QCOMPARE(snapshot(at(QStringLiteral("out"))), QStringList({ QStringLiteral("photo.jpg=jpeg bytes") }));

        // A second copy of the same name leaves the first one alone.
        writeFile(at(QStringLiteral("in/photo.jpg")), "newer bytes");
        const auto error = failureOf(fs.copyInto(at(QStringLiteral("in/photo.jpg")), at(QStringLiteral("out"))));
        QVERIFY(error);
        QCOMPARE(error->path(), at(QStringLiteral("out/photo.jpg")));
        QCOMPARE(readFile(at(QStringLiteral("out/photo.jpg"))), QByteArray("jpeg bytes"));
    }

    void remove()
    {
        writeFile(at(QStringLiteral("tree/a/b/c.txt")), "c");
        writeFile(at(QStringLiteral("tree/.dot")), "d");
        writeFile(at(QStringLiteral("keep/kept.txt")), "kept");
        link(at(QStringLiteral("keep")), at(QStringLiteral("tree/a/link-out")));
        link(at(QStringLiteral("keep")), at(QStringLiteral("folder-link")));
        link(at(QStringLiteral("nowhere")), at(QStringLiteral("dangling")));
        writeFile(at(QStringLiteral("file.txt")), "f");

        runTask(fs.remove(at(QStringLiteral("tree"))));
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("tree"))));
        // The link to a folder goes; neither it nor the tree's link took the
        // folder they pointed at with them.
        runTask(fs.remove(at(QStringLiteral("folder-link"))));
        QVERIFY(!QFileInfo(at(QStringLiteral("folder-link"))).isSymLink());
        QCOMPARE(readFile(at(QStringLiteral("keep/kept.txt"))), QByteArray("kept"));

        runTask(fs.remove(at(QStringLiteral("file.txt"))));
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("file.txt"))));
        runTask(fs.remove(at(QStringLiteral("does-not-exist"))));
        runTask(fs.remove(at(QStringLiteral("dangling"))));
        QVERIFY(!QFileInfo(at(QStringLiteral("dangling"))).isSymLink());
    }

    void homeDir_data()
    {
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("expected");
        QTest::newRow("HOME wins") << QByteArray("/h") << QByteArray("/p") << QStringLiteral("/h");
        QTest::newRow("USERPROFILE without HOME") << QByteArray() << QByteArray("/p") << QStringLiteral("/p");
        QTest::newRow("neither") << QByteArray() << QByteArray() << QDir::currentPath();
    }
    void homeDir()
    {
        QFETCH(QByteArray, home);
        QFETCH(QByteArray, profile);
        QFETCH(QString, expected);
        test::TempHome restoreEnvironmentAfterwards;
        const auto set = [](const char *name, const QByteArray &value) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("HOME", home);
        set("USERPROFILE", profile);
        QCOMPARE(LocalFsService::homeDir(), expected);
    }
};

QTEST_GUILESS_MAIN(LocalFsTest)
#include "tst_local_fs.moc"
