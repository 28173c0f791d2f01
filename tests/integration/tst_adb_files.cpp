/*
 * Drives the phone-side file operations of AdbService (listing, making folders, moving, removing,
 * measuring) against an emulated phone whose storage is a plain directory on the host. Tests
 * prepare that directory directly, act on it through the service, and compare the service's
 * answers with what is on disk. The calls are coroutines, so test::runTask runs them to their end,
 * and failureOf turns an expected AdbException into its text. Several tests also compare the
 * fake's log with argument lists built by onPhone, which pins down the exact commands. The fake is
 * made anew for each data row, so rows do not depend on each other.
 */
#include "data/adb/adb_parser.h"
#include "data/adb/adb_service.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

const QString kSerial = QStringLiteral("R58M0FILES");

// Names the phone's shell must take as one word each.
const QStringList kHostileNames {
    QStringLiteral("it's Bob's"),
    QStringLiteral("semi;colon && echo x"),
    QStringLiteral("dollar $HOME $(id)"),
    QStringLiteral("back`id`quote"),
    QStringLiteral("star*"),
    QStringLiteral("Фото 写真 🎉"),
    QStringLiteral("-rf"),
    QStringLiteral("two  blanks"),
    QStringLiteral("quote\"d \\ slash"),
    QStringLiteral(" lead"),
    QStringLiteral("trail "),
    QStringLiteral("tab\there"),
    QStringLiteral("new\nline"),
    QStringLiteral("back\\n"),
    QStringLiteral("\\351"),
    QStringLiteral("x -> y"),
    // Bytes that are not UTF-8 (Latin-1 "é", a stray 0xff) and a "é" that is.
    adb::decodeDeviceName("caf\xe9 \xff") + QStringLiteral(" café"),
};

// Qt's file classes read names as UTF-8; bytes that are not go through POSIX.
void writeExactly(const QByteArray &path, const QByteArray &content)
{
    // O_EXCL makes the open fail if the name exists already, so a clash shows up instead of
    // silently overwriting an item.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY2(fd >= 0, path.constData());
    // A short write counts as a failure too: the tests compare sizes later and need the whole
    // content on disk.
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
}

// Missing parent folders are made first, so callers can name nested paths at once. An existing
// file is emptied and written anew, and the content is flushed when the QFile goes out of scope.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Sets both the access and the modification time, in whole seconds. AT_SYMLINK_NOFOLLOW makes a
// link itself change rather than its target. The result is false if the item does not exist.
bool setModified(const QString &path, const QDateTime &when)
{
    const qint64 seconds = when.toSecsSinceEpoch();
    const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Only AdbException is turned into text; another exception type passes through and fails the test.
// A task that succeeds gives "(no error)", so a comparison with the expected message fails with a
// readable difference. The task's own result is dropped.
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        test::runTask(std::move(task));
    } catch (const AdbException &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

// QTest runs the private slots in the order they are declared, with init and cleanup around each
// data row. A function named like a test plus "_data" supplies the rows of that test.
class AdbFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FakeAdb> m_fake;
    // Host directory that the phone shows as /sdcard: DCIM/a.jpg below it is listed as
    // /sdcard/DCIM/a.jpg. It belongs to the current m_fake and is set again in init.
    QString m_storage;

    AdbService adb() const { return AdbService(test::FakeAdb::executable()); }
    // A phone-side command as adb is given it.
    static QStringList onPhone(const QStringList &words)
    {
        // The words must come already quoted, because the phone's shell splits the line again. The
        // status wrapper is taken from the adb namespace instead of being spelled out, so these
        // expectations follow it if it changes.
        return QStringList { QStringLiteral("-s"), kSerial, QStringLiteral("shell") } + adb::withStatusLine(words);
    }

private slots:
    void init()
    {
        m_fake = std::make_unique<test::FakeAdb>();
        m_fake->addPhone({ kSerial, QStringLiteral("device"), QStringLiteral("Pixel_8"), {}, {} });
        // The storage can be asked for only after the phone with this serial has been added.
        m_storage = m_fake->storage(kSerial);
        // A sibling that a glob or a split word would hit.
        writeFile(m_storage + QStringLiteral("/starfish"), "fish");
        // Unquoted, "/sdcard/two  blanks" would fall apart into "/sdcard/two" and "blanks", and
        // the first of these words would hit this file.
        writeFile(m_storage + QStringLiteral("/two"), "two");
        writeFile(m_storage + QStringLiteral("/blanks"), "blanks");
        // Together with the three files this makes four items in /sdcard. Later tests count on
        // exactly four, so adding one here means changing those numbers.
        QDir(m_storage).mkpath(QStringLiteral("HOME"));
    }

    // Each test's fake goes before the next one's comes: it restores FAKE_ADB_HOME.
    void cleanup() { m_fake.reset(); }

    void hostileNames_data()
    {
        QTest::addColumn<QString>("name");
        // The printable form is only the row's label and may lose characters; the exact name
        // travels in the column.
        for (const QString &name : kHostileNames)
            QTest::newRow(qPrintable(name)) << name;
    }

    // Each operation through the phone's shell on a name full of shell syntax:
    // the right item changes and nothing else does.
    void hostileNames()
    {
        QFETCH(QString, name);
        const AdbService service = adb();
        const QString folder = QStringLiteral("/sdcard/") + name;
        // Taken before anything is made, so the comparison at the end shows both that the siblings
        // were spared and that everything made here is gone.
        const QMap<QString, QByteArray> untouched = test::snapshot(m_storage);

        // The name appears at two levels, so one call has to make both folders: for "-rf" the path
        // is /sdcard/-rf/-rf.
        test::runTask(service.mkdir(kSerial, folder + QStringLiteral("/") + name));
        test::runTask(service.mkdir(kSerial, folder)); // already there: fine
        // The folder was made by the phone under exactly these bytes.
        const QByteArray hostFolder = QFile::encodeName(m_storage) + '/' + adb::encodeDeviceName(name);
        // Opening a file does not create folders, so this fails if the phone made the folder under
        // any other spelling. The five bytes are the size expected below.
        writeExactly(hostFolder + '/' + adb::encodeDeviceName(name) + ".txt", "12345");

        const QString listedName = name;
        const QList<FileEntry> entries = test::runTask(service.list(kSerial, folder));
        QCOMPARE(entries.size(), 2);
        // ls runs with -b, which prints unusual bytes as backslash escapes, so the listing has to
        // be unescaped exactly once. The row "back\n", a real backslash and an n, must not turn
        // into a line break.
        QCOMPARE(entries[0].name, listedName);
        QCOMPARE(entries[0].path, folder + QLatin1Char('/') + listedName);
        QVERIFY(entries[0].isDir);
        QCOMPARE(entries[1].name, listedName + QStringLiteral(".txt"));
        QCOMPARE(entries[1].size, 5);
        QVERIFY(entries[1].modified.has_value());
        QCOMPARE(entries[1].location, FileLocation::device);

        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".txt");
        QCOMPARE(test::runTask(service.statSize(kSerial, file)), 5);

        // The target lies in another folder and has blanks of its own, so both paths of the move
        // need quoting.
        const QString moved = QStringLiteral("/sdcard/HOME/") + name + QStringLiteral(" moved");
        test::runTask(service.move(kSerial, file, moved));
        // A missing item measures as -1 and does not throw, so this shows that the move left no
        // copy at the old path.
        QCOMPARE(test::runTask(service.statSize(kSerial, file)), -1);
        QCOMPARE(test::runTask(service.statSize(kSerial, moved)), 5);

        test::runTask(service.remove(kSerial, folder));
        test::runTask(service.remove(kSerial, moved));
        // The nested folder was still inside when its parent was removed, so equality also proves
        // that the removal is recursive.
        QCOMPARE(test::snapshot(m_storage), untouched);

        // Every path reached the phone as one quoted word.
        const QString quoted = AdbService::q(folder);
        QVERIFY(m_fake->log().contains(onPhone({ QStringLiteral("ls"), QStringLiteral("-laLb"), quoted })));
        QVERIFY(m_fake->log().contains(onPhone({ QStringLiteral("rm"), QStringLiteral("-rf"), quoted })));
    }

    void commandsAndPrefix()
    {
        const AdbService service = adb();
        writeFile(m_storage + QStringLiteral("/DCIM/a.jpg"), "jpeg");
        // Entry paths must be the same with and without the slash at the end, so no
        // "/sdcard//DCIM" may come out. The logged commands below keep the spelling that was asked
        // for.
        for (const QString &path : { QStringLiteral("/sdcard"), QStringLiteral("/sdcard/") }) {
            const QList<FileEntry> entries = test::runTask(service.list(kSerial, path));
            QStringList paths;
            for (const FileEntry &entry : entries)
                paths.append(entry.path);
            // Folders come first, then files, each group sorted by name, whatever order the phone
            // printed them in.
            QCOMPARE(paths,
                (QStringList { "/sdcard/DCIM", "/sdcard/HOME", "/sdcard/blanks", "/sdcard/starfish", "/sdcard/two" }));
        }
        // The same folder by its other name.
        QCOMPARE(test::runTask(service.list(kSerial, QStringLiteral("/storage/emulated/0/DCIM"))).value(0).path,
            QStringLiteral("/storage/emulated/0/DCIM/a.jpg"));
        test::runTask(service.mkdir(kSerial, QStringLiteral("/sdcard/x/y")));
        test::runTask(service.move(kSerial, QStringLiteral("/sdcard/x/y"), QStringLiteral("/sdcard/z")));
        // With -n, mv may leave an occupied target alone and still exit 0, so its status proves
        // nothing. The command therefore looks for the source afterwards: if it is still there,
        // the text goes to standard error and false makes the command fail; otherwise the final ls
        // confirms that the target exists. -T keeps mv from moving the item into a folder at the
        // target path.
        const QList<QStringList> expected {
            onPhone({ "ls", "-laLb", "'/sdcard'" }),
            onPhone({ "ls", "-laLb", "'/sdcard/'" }),
            onPhone({ "ls", "-laLb", "'/storage/emulated/0/DCIM'" }),
            onPhone({ "mkdir", "-p", "'/sdcard/x/y'" }),
            onPhone({ "mv", "-nT", "--", "'/sdcard/x/y'", "'/sdcard/z'", "&&", "if", "ls", "-d", "--", "'/sdcard/x/y'",
                ">/dev/null", "2>&1;", "then", "echo", "'Target already exists: /sdcard/z'", ">&2;", "false;", "else",
                "ls", "-d", "--", "'/sdcard/z'", ">/dev/null;", "fi" }),
        };
        // Whole lists are compared, so an additional command, such as a second listing of a folder
        // that was read well, would fail here.
        QCOMPARE(m_fake->log(), expected);
    }

    void failures_data()
    {
        QTest::addColumn<bool>("shellProtocol");
        QTest::newRow("shell protocol") << true;
        QTest::newRow("no shell protocol") << false;
    }

    // Each failure says why in the phone's words, and leaves every item as it
    // was, on phones whose adb reports exit codes and on those whose adb
    // always says 0.
    void failures()
    {
        QFETCH(bool, shellProtocol);
        if (!shellProtocol)
            m_fake->dropShellProtocol(kSerial);
        const AdbService service = adb();
        // The message is the command's name, " failed: " and the phone's own line.
        QCOMPARE(failureOf(service.list(kSerial, QStringLiteral("/sdcard/nope"))),
            QStringLiteral("ls failed: ls: /sdcard/nope: No such file or directory"));
        QCOMPARE(failureOf(service.mkdir(kSerial, QStringLiteral("/sdcard/starfish/sub"))),
            QStringLiteral("mkdir failed: mkdir: '/sdcard/starfish/sub': Not a directory"));
        // Only the beginning is fixed here; the rest of mv's wording is left open.
        QVERIFY(failureOf(service.move(kSerial, QStringLiteral("/sdcard/nope"), QStringLiteral("/sdcard/x")))
                    .startsWith(QStringLiteral("mv failed: mv: ")));
        // An occupied target is refused and both items keep their bytes: a
        // file is never replaced, a folder never entered.
        writeFile(m_storage + QStringLiteral("/keep/old.txt"), "old");
        // Four bytes against the three of old.txt, so a size alone tells which of the two files is
        // at a path.
        writeFile(m_storage + QStringLiteral("/keep/new.txt"), "new!");
        writeFile(m_storage + QStringLiteral("/keep/dir/inside.txt"), "in");
        // The two refusals come from different places. For the file, mv -n does nothing and the
        // check after it speaks; for the folder, -T makes mv itself complain.
        const QList<std::pair<QString, QString>> occupied {
            { QStringLiteral("/sdcard/keep/old.txt"),
                QStringLiteral("mv failed: Target already exists: /sdcard/keep/old.txt") },
            { QStringLiteral("/sdcard/keep/dir"), QStringLiteral("mv failed: mv: '/sdcard/keep/dir' is a directory") },
        };
        for (const auto &[target, text] : occupied) {
            QCOMPARE(failureOf(service.move(kSerial, QStringLiteral("/sdcard/keep/new.txt"), target)), text);
            QCOMPARE(test::runTask(service.statSize(kSerial, QStringLiteral("/sdcard/keep/new.txt"))), 4);
        }
        QCOMPARE(test::runTask(service.statSize(kSerial, QStringLiteral("/sdcard/keep/old.txt"))), 3);
        // Still one entry: new.txt was not moved into the folder.
        QCOMPARE(test::runTask(service.list(kSerial, QStringLiteral("/sdcard/keep/dir"))).size(), 1);
        // The blanks and the line break around this text must be trimmed from the message.
        m_fake->fail(QStringLiteral("shell-rm"), 1, QStringLiteral("  rm: /sdcard/x: Read-only file system \n"));
        QCOMPARE(failureOf(service.remove(kSerial, QStringLiteral("/sdcard/x"))),
            QStringLiteral("rm failed: rm: /sdcard/x: Read-only file system"));
        QCOMPARE(test::runTask(service.statSize(kSerial, QStringLiteral("/sdcard/nope"))), -1);
        // The command succeeds and the file exists, but the answer is not a number, so the size is
        // unknown: -1, no exception.
        m_fake->fail(QStringLiteral("shell-stat"), 0, {}, QStringLiteral("twelve\n"));
        QCOMPARE(test::runTask(service.statSize(kSerial, QStringLiteral("/sdcard/two"))), -1);

        const AdbService missing(QDir::temp().filePath(QStringLiteral("no-such-adb-here")));
        QVERIFY_THROWS_EXCEPTION(
            ProcessStartException, test::runTask(missing.list(kSerial, QStringLiteral("/sdcard"))));
        // The -1 covers only what the phone answers. An adb that cannot be started throws even
        // from statSize, so a missing tool is not mistaken for a missing file.
        QVERIFY_THROWS_EXCEPTION(ProcessStartException, test::runTask(missing.statSize(kSerial, QStringLiteral("/x"))));
        QVERIFY_THROWS_EXCEPTION(ProcessStartException, test::runTask(missing.remove(kSerial, QStringLiteral("/x"))));
    }

    void namesOnlyFallback()
    {
        const AdbService service = adb();
        QDir(m_storage).mkpath(QStringLiteral("empty"));
        // No entries come out of the long listing of an empty folder, so the service asks once
        // more for names only; the log's last command shows that second question.
        QVERIFY(test::runTask(service.list(kSerial, QStringLiteral("/sdcard/empty/"))).isEmpty());
        QCOMPARE(m_fake->log().last(), onPhone({ "ls", "-1apLb", "'/sdcard/empty/'" }));

        // A phone whose long listing has other columns: names and folder flags,
        // and the files measured one by one.
        QFile shortColumns(QStringLiteral(TARNWICK_TEST_DATA "/adb/short_columns.txt"));
        QVERIFY(shortColumns.open(QIODevice::ReadOnly));
        // Only the long form of ls is overridden, so the names-only form still gets a true answer
        // from the fake.
        m_fake->fail(QStringLiteral("shell-ls -laLb"), 0, {}, QString::fromUtf8(shortColumns.readAll()));
        writeFile(m_storage + QStringLiteral("/a  b"), "twelve bytes");
        // The trash folder is missing from the expected entries, so the fallback has to filter it
        // as well.
        QDir(m_storage).mkpath(QStringLiteral(".AndroidTarnwickTrash"));
        const QList<FileEntry> entries = test::runTask(service.list(kSerial, QStringLiteral("/sdcard")));
        // Folders have size -1, files the size that stat gave, such as 12 for "twelve bytes", and
        // none has a time, since names alone carry none. "empty" before "HOME" shows that sorting
        // ignores case.
        const QList<FileEntry> expected {
            { "/sdcard/empty", "empty", true, FileLocation::device, -1, std::nullopt },
            { "/sdcard/HOME", "HOME", true, FileLocation::device, -1, std::nullopt },
            { "/sdcard/a  b", "a  b", false, FileLocation::device, 12, std::nullopt },
            { "/sdcard/blanks", "blanks", false, FileLocation::device, 6, std::nullopt },
            { "/sdcard/starfish", "starfish", false, FileLocation::device, 4, std::nullopt },
            { "/sdcard/two", "two", false, FileLocation::device, 3, std::nullopt },
        };
        QCOMPARE(entries, expected);
    }

    // Links are listed as what they point to: a folder opens, a file carries
    // its target's size; a dangling one stays a file without a size to trust.
    void linksAreFollowedForTheirKind()
    {
        // Five bytes, while the link text "DCIM/a.jpg" has ten characters, so a size of 5 can only
        // be the target's.
        writeFile(m_storage + QStringLiteral("/DCIM/a.jpg"), "jpeg!");
        // The link texts are relative, so they resolve inside the storage directory. The blanks in
        // the link names test the splitting of the listing's columns.
        QVERIFY(QFile::link(QStringLiteral("DCIM"), m_storage + QStringLiteral("/to dir")));
        QVERIFY(QFile::link(QStringLiteral("DCIM/a.jpg"), m_storage + QStringLiteral("/to  file")));
        QVERIFY(QFile::link(QStringLiteral("nowhere"), m_storage + QStringLiteral("/dangling")));
        const AdbService service = adb();
        QMap<QString, FileEntry> byName;
        for (const FileEntry &entry : test::runTask(service.list(kSerial, QStringLiteral("/sdcard"))))
            byName.insert(entry.name, entry);
        QVERIFY(byName.value(QStringLiteral("to dir")).isDir);
        QCOMPARE(byName.value(QStringLiteral("to  file")).size, 5);
        QVERIFY(!byName.value(QStringLiteral("to  file")).isDir);
        QVERIFY(byName.contains(QStringLiteral("dangling")));
        QCOMPARE(test::runTask(service.statSize(kSerial, QStringLiteral("/sdcard/to  file"))), 5);
        // The path keeps the name of the link and is not resolved to /sdcard/DCIM, so further
        // calls stay on the path the caller opened.
        QCOMPARE(test::runTask(service.list(kSerial, QStringLiteral("/sdcard/to dir"))).value(0).path,
            QStringLiteral("/sdcard/to dir/a.jpg"));
    }

    // An entry whose name could not be read carries no path: every operation
    // refuses it instead of acting on a guess.
    void unreadableNamesAreNeverActedOn()
    {
        const AdbService service = adb();
        const QString refusal
            = QStringLiteral("The name of this item could not be read exactly from the phone, so it was left alone");
        QCOMPARE(failureOf(service.remove(kSerial, QString())), refusal);
        QCOMPARE(failureOf(service.move(kSerial, QString(), QStringLiteral("/sdcard/x"))), refusal);
        // A path that does not start at the root is refused with the same words as an empty one.
        QCOMPARE(failureOf(service.mkdir(kSerial, QStringLiteral("relative"))), refusal);
        QCOMPARE(test::runTask(service.statSize(kSerial, QString())), -1);
        // The refusals happen before adb is started, so the phone saw no command at all.
        QVERIFY(m_fake->log().isEmpty());
    }

    void trashFolderIsNeverListed()
    {
        QDir(m_storage).mkpath(QStringLiteral(".AndroidTarnwickTrash/old"));
        const QList<FileEntry> entries = test::runTask(adb().list(kSerial, QStringLiteral("/sdcard/")));
        for (const FileEntry &entry : entries)
            QVERIFY(entry.name != QLatin1String(".AndroidTarnwickTrash"));
        // The four items from init: nothing but the trash folder was held back.
        QCOMPARE(entries.size(), 4);
    }

    // What a push cut off by a lost phone or a quit leaves behind goes the
    // next time its folder is listed: only our own names, only long unwritten.
    void stalePushTemporariesGoOnListing()
    {
        const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
        // stale steers the preparation and swept is the expected result. Rows that are stale but
        // not swept are the ones where only the name protects the item.
        struct Item {
            QString name;
            bool folder;
            bool stale; // its whole tree last written an hour ago
            bool swept;
        };
        // A swept name has a leading dot, ".tarnwick-" in lower case, a long token and ".part" at
        // the very end. The last four rows each break one of these: no dot, a short word as the
        // token, a further ending, a capital T.
        const QList<Item> items {
            { QStringLiteral(".IMG_1.jpg.tarnwick-3ba7yu2kq0f1x.part"), false, true, true },
            { QStringLiteral(".Album.tarnwick-1m0rq8z2c7kd4.part"), true, true, true },
            { QStringLiteral(".IMG_2.jpg.tarnwick-2c9xk1v0pq7a3.part"), false, false, false },
            // a folder push still writing deep inside: only its top is old
            { QStringLiteral(".Trip.tarnwick-0w2e4r6t8y1u3.part"), true, false, false },
            { QStringLiteral("IMG_3.jpg.tarnwick-3ba7yu2kq0f1x.part"), false, true, false },
            { QStringLiteral(".notes.tarnwick-draft.part"), false, true, false },
            { QStringLiteral(".IMG_4.jpg.tarnwick-3ba7yu2kq0f1x.part.txt"), false, true, false },
            { QStringLiteral(".IMG_5.jpg.Tarnwick-3ba7yu2kq0f1x.part"), false, true, false },
        };
        const QString folder = m_storage + QStringLiteral("/DCIM");
        for (const Item &item : items) {
            const QString path = folder + QLatin1Char('/') + item.name;
            const QString file = item.folder ? path + QStringLiteral("/sub/photo.jpg") : path;
            writeFile(file, "bytes");
            QStringList tree { file };
            if (item.folder)
                tree << path + QStringLiteral("/sub") << path;
            // Times are set after the whole tree is written, because creating an entry renews its
            // folder's modification time.
            for (const QString &member : std::as_const(tree)) {
                // A stale item is aged in all its members. A folder that is not stale is aged only
                // at its top, so a sweep judging by the top alone would delete it wrongly.
                if (item.stale || (item.folder && member == path))
                    QVERIFY(setModified(member, old));
            }
        }
        const QList<FileEntry> entries = test::runTask(adb().list(kSerial, QStringLiteral("/sdcard/DCIM/")));
        QStringList listed;
        for (const FileEntry &entry : entries)
            listed << entry.name;
        for (const Item &item : items) {
            // Used as an exclusive or: the item must be on disk exactly when it was not to be
            // swept.
            QVERIFY2(QFileInfo::exists(folder + QLatin1Char('/') + item.name) != item.swept, qPrintable(item.name));
            // The same call that sweeps must already leave the swept items out of its answer.
            QVERIFY2(listed.contains(item.name) != item.swept, qPrintable(item.name));
        }
    }

    // Without the shell protocol a failing command exits 0 and its error text
    // arrives on standard output, where it must not become an entry.
    void phoneWithoutShellProtocol()
    {
        m_fake->dropShellProtocol(kSerial);
        const AdbService service = adb();
        const QList<FileEntry> entries = test::runTask(service.list(kSerial, QStringLiteral("/sdcard")));
        // The command's output also carries the line with its status; were it read as an entry,
        // there would be five.
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries.last().name, QStringLiteral("two"));
        QCOMPARE(entries.last().size, 3);
        QCOMPARE(failureOf(service.list(kSerial, QStringLiteral("/sdcard/nope"))),
            QStringLiteral("ls failed: ls: /sdcard/nope: No such file or directory"));
        QCOMPARE(test::runTask(service.statSize(kSerial, QStringLiteral("/sdcard/nope"))), -1);
        QCOMPARE(test::runTask(service.statSize(kSerial, QStringLiteral("/sdcard/two"))), 3);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// after it.
QTEST_GUILESS_MAIN(AdbFilesTest)
#include "tst_adb_files.moc"
