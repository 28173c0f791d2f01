#include "core/models/path_text.h"
#include "data/adb/adb_service.h"
#include "data/fs/local_fs_service.h"
#include "features/browser/browser_providers.h"
#include "features/browser/browser_screen_model.h"
#include "features/browser/transfers/transfer_controller.h"
#include "features/devices/known_devices.h"
#include "features/shell/message_bar.h"
#include "features/trash/trash_list_model.h"
#include "support/browser_fixture.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <sys/mount.h>
#endif

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

struct Phones {
    FakeAdb fake;
    Phones()
    {
        fake.addPhone(
            { QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
    }
    QString at(const QString &relative, const QString &serial = QStringLiteral("P1")) const
    {
        return fake.storage(serial) + QLatin1Char('/') + relative;
    }
};

// Runs one statement on the trash database through a connection of its own,
// as another program (or a fault) would.
void onTrashDb(const BrowserFixture &graph, const QString &statement)
{
    const QString name = QStringLiteral("outside");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(graph.trash->filePath());
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(query.exec(statement), qPrintable(statement));
    }
    QSqlDatabase::removeDatabase(name);
}

FileEntry computerFile(const QString &path, qint64 size)
{
    return FileEntry { path, QFileInfo(path).fileName(), false, FileLocation::computer, size, std::nullopt };
}

FileEntry phoneFile(const QString &path, qint64 size)
{
    return FileEntry { path, path.mid(path.lastIndexOf('/') + 1), false, FileLocation::device, size, std::nullopt };
}

FileEntry computerFolder(const QString &path)
{
    return FileEntry { path, QFileInfo(path).fileName(), true, FileLocation::computer, -1, std::nullopt };
}

struct stat statOf(const QString &path)
{
    struct stat st { };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A file system other than the one the support folder is on: a tmpfs of the
// test's own where this run may mount one, else /dev/shm where that is
// another file system. `top` is the volume's top folder, `work` a folder of
// this test on it.
struct OtherVolume {
    explicit OtherVolume(const QString &support)
    {
#if defined(Q_OS_LINUX)
        if (::geteuid() == 0 && own.isValid()
            && ::mount("tarnwick-test", QFile::encodeName(own.path()).constData(), "tmpfs", 0, "size=1g") == 0) {
            mounted = true;
            top = own.path();
            work = top + QStringLiteral("/items");
            QDir().mkpath(work);
            return;
        }
#endif
        shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tarnwick-test-XXXXXX"));
        if (shm->isValid() && statOf(shm->path()).st_dev != statOf(support).st_dev) {
            top = QStringLiteral("/dev/shm");
            work = shm->path();
        }
    }
    ~OtherVolume()
    {
#if defined(Q_OS_LINUX)
        if (mounted)
            ::umount2(QFile::encodeName(own.path()).constData(), MNT_DETACH);
#endif
        // A shared /dev/shm keeps its trash folder only while others use it.
        if (!mounted && !top.isEmpty())
            QDir(top).rmdir(QLatin1String(kPhoneTrashFolderName));
    }
    bool usable() const
    {
        return !top.isEmpty();
    }

    QTemporaryDir own;
    std::unique_ptr<QTemporaryDir> shm;
    bool mounted = false;
    QString top;
    QString work;
};

// Another program's connection to the trash database, holding it locked.
struct LockedTrashDb {
    explicit LockedTrashDb(const QString &path)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        db.setDatabaseName(path);
        locked = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~LockedTrashDb()
    {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    }
    QSqlDatabase db;
    bool locked = false;
};

// The next start of the application over the same support folder.
struct Restart {
    explicit Restart(const BrowserFixture &first)
    {
        provideStartupServices(container, first.settings, first.cache, first.trash);
    }
    TrashController &trashController()
    {
        container.get<TrashDeviceLink>();
        return container.get<TrashController>();
    }
    state::Container container;
};

} // namespace

class TrashOperationsTest : public QObject {
    Q_OBJECT
private slots:
    void awkwardNamesRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks") << QStringLiteral("my report  v2.pdf");
        QTest::newRow("quotes") << QStringLiteral("it's \"quoted\".txt");
        QTest::newRow("shell signs") << QStringLiteral("$HOME;ls `id` & more.txt");
        QTest::newRow("leading dash") << QStringLiteral("-rf");
        QTest::newRow("non-ASCII") << QStringLiteral("naïve café 写真.jpg");
        QTest::newRow("newline") << QStringLiteral("two\nlines.txt");
    }

    // Trash and restore on both sides: back at exactly the old path, same bytes.
    void awkwardNamesRoundTrip()
    {
        QFETCH(QString, name);
        Phones phones;
        const QByteArray bytes = "bytes of " + name.toUtf8();
        writeFile(phones.at(QStringLiteral("Docs/") + name), bytes);
        BrowserFixture graph;
        const QString local = graph.home.path() + QStringLiteral("/Docs/") + name;
        writeFile(local, bytes);
        TrashController &trash = graph.trashController();
        QVERIFY(graph.settle());

        QVERIFY(runTask(trash.trash(computerFile(local, bytes.size()))));
        QVERIFY(runTask(trash.trash(phoneFile(QStringLiteral("/sdcard/Docs/") + name, bytes.size()))));
        QVERIFY(!QFileInfo::exists(local));
        QVERIFY(!QFileInfo::exists(phones.at(QStringLiteral("Docs/") + name)));
        QCOMPARE(trash.value().size(), 2);
        for (const TrashItem &item : trash.value()) {
            QCOMPARE(item.name, name);
            QCOMPARE(item.size, qint64(bytes.size()));
            QVERIFY(item.deletedAt.isValid());
            QCOMPARE(item.deviceSerial.has_value(), item.location == FileLocation::device);
        }

        const QList<TrashItem> items = trash.value();
        for (const TrashItem &item : items)
            QCOMPARE(runTask(trash.restore(item)), item.originalPath);
        QCOMPARE(readFile(local), bytes);
        QCOMPARE(readFile(phones.at(QStringLiteral("Docs/") + name)), bytes);
        QVERIFY(trash.value().isEmpty());
        QVERIFY(QDir(graph.trash->trashDir()).isEmpty());
        QVERIFY(QDir(phones.at(QStringLiteral(".AndroidTarnwickTrash"))).isEmpty());
    }

    // Something at the old path now: restore lands beside it and both are kept,
    // whether a file or a folder took the place.
    void restoreNeverReplaces()
    {
        Phones phones;
        BrowserFixture graph;
        TrashController &trash = graph.trashController();
        QVERIFY(graph.settle());
        struct Side {
            QString original; // as the system sees it
            QString real; // on this machine
            FileLocation location;
        };
        const QList<Side> sides { { graph.home.path() + QStringLiteral("/report.pdf"),
                                      graph.home.path() + QStringLiteral("/report.pdf"), FileLocation::computer },
            { QStringLiteral("/sdcard/report.pdf"), phones.at(QStringLiteral("report.pdf")), FileLocation::device } };
        for (const Side &side : sides) {
            const QString folder = QFileInfo(side.real).path();
            for (int round = 1; round <= 2; ++round) {
                const QByteArray old = "trashed " + QByteArray::number(round);
                writeFile(side.real, old);
                const FileEntry entry = side.location == FileLocation::computer
                    ? computerFile(side.original, old.size())
                    : phoneFile(side.original, old.size());
                QVERIFY(runTask(trash.trash(entry)));
                writeFile(side.real, "the new one");
                const QString restored = runTask(trash.restore(trash.value().first()));
                const QString expected
                    = round == 1 ? QStringLiteral("report (restored).pdf") : QStringLiteral("report (restored 2).pdf");
                QCOMPARE(restored.mid(restored.lastIndexOf('/') + 1), expected);
                QCOMPARE(readFile(folder + QLatin1Char('/') + expected), old);
                QCOMPARE(readFile(side.real), QByteArray("the new one"));
            }
            // A folder now at the path of a trashed file: never moved into it.
            const QString notes = folder + QStringLiteral("/notes");
            writeFile(notes, "a file called notes");
            const QString notesOriginal = QFileInfo(side.original).path() + QStringLiteral("/notes");
            QVERIFY(runTask(trash.trash(side.location == FileLocation::computer ? computerFile(notesOriginal, 19)
                                                                                : phoneFile(notesOriginal, 19))));
            QVERIFY(QDir().mkpath(notes));
            QCOMPARE(runTask(trash.restore(trash.value().first())), notesOriginal + QStringLiteral(" (restored)"));
            QVERIFY(QDir(notes).isEmpty());
            QCOMPARE(readFile(notes + QStringLiteral(" (restored)")), QByteArray("a file called notes"));
        }
        QVERIFY(trash.value().isEmpty());
    }

    // The record cannot be completed after the move (a fault in the database):
    // the item goes back where the user had it; the next start drops the
    // record that was left.
    void recordFailureAfterTheMovePutsTheItemBack()
    {
        Phones phones;
        BrowserFixture graph;
        const QString local = graph.home.path() + QStringLiteral("/keep.txt");
        writeFile(local, "precious");
        writeFile(phones.at(QStringLiteral("keep.txt")), "precious too");
        TrashController &trash = graph.trashController();
        QVERIFY(graph.settle());
        onTrashDb(graph,
            QStringLiteral("CREATE TRIGGER full BEFORE DELETE ON trash_pending "
                           "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END"));

        QVERIFY(!runTask(trash.trash(computerFile(local, 8))));
        QVERIFY(!runTask(trash.trash(phoneFile(QStringLiteral("/sdcard/keep.txt"), 12))));
        QCOMPARE(readFile(local), QByteArray("precious"));
        QCOMPARE(readFile(phones.at(QStringLiteral("keep.txt"))), QByteArray("precious too"));
        QVERIFY(QDir(graph.trash->trashDir()).isEmpty());
        QVERIFY(QDir(phones.at(QStringLiteral(".AndroidTarnwickTrash"))).isEmpty());

        // A record that cannot even be written: nothing moves.
        onTrashDb(graph,
            QStringLiteral("CREATE TRIGGER locked BEFORE INSERT ON trash "
                           "BEGIN SELECT RAISE(FAIL, 'database is locked'); END"));
        QVERIFY(!runTask(trash.trash(computerFile(local, 8))));
        QCOMPARE(readFile(local), QByteArray("precious"));

        onTrashDb(graph, QStringLiteral("DROP TRIGGER full"));
        onTrashDb(graph, QStringLiteral("DROP TRIGGER locked"));
        QCOMPARE(graph.trash->pending().size(), 2);
        Restart restart(graph);
        restart.trashController();
        QVERIFY(spinUntil([&] { return graph.trash->pending().isEmpty(); }, 10000));
        QVERIFY(graph.trash->all().isEmpty());
        QCOMPARE(readFile(local), QByteArray("precious"));
    }

    // A crash between the move and the record's completion: at the next start
    // an item found in the trash keeps its record, one still at home loses it.
    void crashBetweenMoveAndRecordIsSettledAtStart()
    {
        Phones phones;
        BrowserFixture graph;
        QDir().mkpath(graph.trash->trashDir());
        const QString moved = graph.home.path() + QStringLiteral("/moved.txt");
        const QString stayed = graph.home.path() + QStringLiteral("/stayed.txt");
        const QString movedTrashed = graph.trash->trashDir() + QStringLiteral("/1_0__moved.txt");
        writeFile(movedTrashed, "moved");
        writeFile(stayed, "stayed");
        const QDateTime now = QDateTime::currentDateTime();
        graph.trash->addPending(
            FileLocation::computer, QStringLiteral("moved.txt"), moved, movedTrashed, false, 5, now);
        graph.trash->addPending(FileLocation::computer, QStringLiteral("stayed.txt"), stayed,
            graph.trash->trashDir() + QStringLiteral("/1_1__stayed.txt"), false, 6, now);
        writeFile(phones.at(QStringLiteral(".AndroidTarnwickTrash/1_2__clip.mp4")), "clip");
        graph.trash->addPending(FileLocation::device, QStringLiteral("clip.mp4"), QStringLiteral("/sdcard/clip.mp4"),
            QStringLiteral("/sdcard/.AndroidTarnwickTrash/1_2__clip.mp4"), false, 4, now, QStringLiteral("adb:H1"));
        // On a memory card: in that card's own trash folder.
        writeFile(phones.fake.hostPath(
                      QStringLiteral("P1"), QStringLiteral("/storage/1A2B-3C4D/.AndroidTarnwickTrash/1_3__card.jpg")),
            "card");
        graph.trash->addPending(FileLocation::device, QStringLiteral("card.jpg"),
            QStringLiteral("/storage/1A2B-3C4D/card.jpg"),
            QStringLiteral("/storage/1A2B-3C4D/.AndroidTarnwickTrash/1_3__card.jpg"), false, 4, now,
            QStringLiteral("adb:H1"));

        TrashController &trash = graph.trashController();
        QVERIFY(graph.settle());
        runTask(trash.settle());
        QVERIFY(graph.trash->pending().isEmpty());
        QStringList names;
        for (const TrashItem &item : trash.value())
            names << item.name;
        names.sort();
        QCOMPARE(names,
            (QStringList { QStringLiteral("card.jpg"), QStringLiteral("clip.mp4"), QStringLiteral("moved.txt") }));
        QCOMPARE(readFile(stayed), QByteArray("stayed"));
        for (const TrashItem &item : trash.value())
            QVERIFY(!trash.isMissing(item.id));
    }

    void lateOrFailedMoveIsSettledByLooking_data()
    {
        QTest::addColumn<bool>("late"); // mv does its work but answers after the bound
        QTest::addColumn<bool>("blind"); // afterwards no folder of the phone can be read
        QTest::newRow("answers after the bound") << true << false;
        QTest::newRow("answers after the bound, then unreadable") << true << true;
        QTest::newRow("refused") << false << false;
        QTest::newRow("refused, then unreadable") << false << true;
    }

    // A move into the trash that fails or answers late: the record goes only
    // once the item is seen at its old path and stays when it is seen in the
    // trash; seen nowhere, it waits for the next look.
    void lateOrFailedMoveIsSettledByLooking()
    {
        QFETCH(bool, late);
        QFETCH(bool, blind);
        Phones phones;
        writeFile(phones.at(QStringLiteral("Docs/plan.txt")), "the plan");
        BrowserFixture graph;
        TrashController &trash = graph.trashController();
        QVERIFY(graph.settle());
        // The selected phone, through a service with a short bound.
        const auto impatient = std::make_shared<AdbService>(FakeAdb::executable(), std::chrono::milliseconds(1500));
        const TrashPhone phone { std::make_shared<AdbSource>(impatient, QStringLiteral("P1")), QStringLiteral("adb:H1"),
            QStringLiteral("Pixel") };
        if (late)
            phones.fake.answerLate(QStringLiteral("shell-mv"), 5);
        else
            phones.fake.fail(QStringLiteral("shell-mv"), 1, QStringLiteral("mv: Permission denied\n"));
        if (blind)
            phones.fake.fail(QStringLiteral("shell-ls"), 1, QStringLiteral("ls: I/O error\n"));

        const bool trashed = runTask(trash.trash(phoneFile(QStringLiteral("/sdcard/Docs/plan.txt"), 8), phone), 20000);
        QCOMPARE(trashed, late && !blind);
        QCOMPARE(QFileInfo::exists(phones.at(QStringLiteral("Docs/plan.txt"))), !late);
        QCOMPARE(graph.trash->all().size(), late || blind ? 1 : 0);
        QCOMPARE(graph.trash->pending().size(), blind ? 1 : 0);

        phones.fake.answerLate(QStringLiteral("shell-mv"), 0);
        phones.fake.clearFailure(QStringLiteral("shell-mv"));
        phones.fake.clearFailure(QStringLiteral("shell-ls"));
        runTask(trash.settle());
        QVERIFY(graph.trash->pending().isEmpty());
        QCOMPARE(trash.value().size(), late ? 1 : 0);
        if (late) {
            const TrashItem item = trash.value().first();
            QVERIFY(!trash.isMissing(item.id));
            QCOMPARE(runTask(trash.restore(item)), QStringLiteral("/sdcard/Docs/plan.txt"));
        }
        QCOMPARE(readFile(phones.at(QStringLiteral("Docs/plan.txt"))), QByteArray("the plan"));
        QVERIFY(trash.value().isEmpty());
    }

    // An item on a memory card or USB drive goes into the trash folder of that
    // volume (a rename there, never a copy across volumes), and is found,
    // restored and deleted there.
    void otherVolumeItemsUseThatVolumesTrash()
    {
        Phones phones;
        const QString card = QStringLiteral("/storage/1A2B-3C4D");
        const auto onPhone = [&](const QString &path) { return phones.fake.hostPath(QStringLiteral("P1"), path); };
        writeFile(onPhone(card + QStringLiteral("/Music/song.mp3")), "la la");
        writeFile(onPhone(card + QStringLiteral("/Music/Album/track.mp3")), "dum");
        BrowserFixture graph;
        TrashController &trash = graph.trashController();
        QVERIFY(graph.settle());

        QVERIFY(runTask(trash.trash(phoneFile(card + QStringLiteral("/Music/song.mp3"), 5))));
        const FileEntry album { card + QStringLiteral("/Music/Album"), QStringLiteral("Album"), true,
            FileLocation::device, -1, std::nullopt };
        QVERIFY(runTask(trash.trash(album)));
        QCOMPARE(trash.value().size(), 2);
        for (const TrashItem &item : trash.value()) {
            QCOMPARE(
                item.trashedPath.section(QLatin1Char('/'), 0, -2), card + QStringLiteral("/.AndroidTarnwickTrash"));
            QVERIFY(QFileInfo::exists(onPhone(item.trashedPath)));
        }
        QVERIFY(!QFileInfo::exists(phones.at(QStringLiteral(".AndroidTarnwickTrash"))));
        runTask(trash.settle());
        for (const TrashItem &item : trash.value())
            QVERIFY(!trash.isMissing(item.id));

        const TrashItem albumItem = trash.value().first();
        const TrashItem songItem = trash.value().last();
        QCOMPARE(albumItem.name, QStringLiteral("Album"));
        QCOMPARE(runTask(trash.restore(songItem)), card + QStringLiteral("/Music/song.mp3"));
        QCOMPARE(readFile(onPhone(card + QStringLiteral("/Music/song.mp3"))), QByteArray("la la"));
        runTask(trash.deleteForever(albumItem));
        QVERIFY(!QFileInfo::exists(onPhone(albumItem.trashedPath)));
        QVERIFY(!QFileInfo::exists(onPhone(card + QStringLiteral("/Music/Album"))));
        QVERIFY(trash.value().isEmpty());
    }

    void finalDeleteActsOnlyInsideATrashFolder_data()
    {
        QTest::addColumn<QString>("trashedPath");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a user folder") << QStringLiteral("/sdcard/DCIM") << true;
        QTest::newRow("the trash folder itself") << QStringLiteral("/sdcard/.AndroidTarnwickTrash") << true;
        QTest::newRow("climbing out of the trash") << QStringLiteral("/sdcard/.AndroidTarnwickTrash/../DCIM") << true;
        QTest::newRow("a folder of a card") << QStringLiteral("/storage/1A2B-3C4D/Music") << true;
        QTest::newRow("a trash-named folder elsewhere")
            << QStringLiteral("/sdcard/Download/.AndroidTarnwickTrash/1_0__x") << true;
        QTest::newRow("in the trash") << QStringLiteral("/sdcard/.AndroidTarnwickTrash/1_0__x") << false;
        QTest::newRow("in a card's trash")
            << QStringLiteral("/storage/1A2B-3C4D/.AndroidTarnwickTrash/1_0__x") << false;
    }

    // A final delete is rm -rf: a record naming anything but an item in a
    // trash folder of the phone is damaged and refused.
    void finalDeleteActsOnlyInsideATrashFolder()
    {
        QFETCH(QString, trashedPath);
        QFETCH(bool, refused);
        Phones phones;
        QVERIFY(QDir().mkpath(phones.at(QStringLiteral(".AndroidTarnwickTrash"))));
        const QString item = QDir::cleanPath(phones.fake.hostPath(QStringLiteral("P1"), trashedPath));
        writeFile(item + QStringLiteral("/inside.txt"), "keep me");
        BrowserFixture graph;
        graph.trash->add(FileLocation::device, QStringLiteral("x"), QStringLiteral("/sdcard/x"), trashedPath, true, -1,
            QDateTime::currentDateTime(), QStringLiteral("adb:H1"));
        TrashController &trash = graph.trashController();
        QVERIFY(graph.settle());
        QVERIFY(spinUntil([&] { return trash.unavailableReason(trash.value().first()).isEmpty(); }));
        const TrashItem record = trash.value().first();
        if (!refused) {
            runTask(trash.deleteForever(record));
            QVERIFY(!QFileInfo::exists(item));
            QVERIFY(trash.value().isEmpty());
            return;
        }
        try {
            runTask(trash.deleteForever(record));
            QFAIL("deleted what a damaged record named");
        } catch (const AppException &error) {
            QVERIFY2(error.message().contains(QStringLiteral("trash record is damaged")), qPrintable(error.message()));
        }
        QCOMPARE(readFile(item + QStringLiteral("/inside.txt")), QByteArray("keep me"));
        QCOMPARE(trash.value(), QList<TrashItem> { record });
    }

    void aGonePhoneIsNamed_data()
    {
        QTest::addColumn<QString>("saved"); // the saved Wi-Fi device's name for the phone, "" for none
        QTest::addColumn<bool>("trashedHere"); // trashed through the application, which notes the model
        QTest::addColumn<QString>("reason");
        QTest::newRow("saved name") << QStringLiteral("Work phone") << true
                                    << QStringLiteral("On Work phone, which is not connected");
        QTest::newRow("model") << QString() << true << QStringLiteral("On Pixel, which is not connected");
        QTest::newRow("neither") << QString() << false << QStringLiteral("On a phone that is not connected");
    }

    // A phone that is gone, also after a restart, is named by its saved name
    // or the model it had, never by its id; the row's details name it alike.
    void aGonePhoneIsNamed()
    {
        QFETCH(QString, saved);
        QFETCH(bool, trashedHere);
        QFETCH(QString, reason);
        Phones phones;
        writeFile(phones.at(QStringLiteral("old.jpg")), "old");
        BrowserFixture graph;
        TrashController &trash = graph.trashController();
        QVERIFY(graph.settle());
        if (trashedHere) {
            QVERIFY(runTask(trash.trash(phoneFile(QStringLiteral("/sdcard/old.jpg"), 3))));
        } else {
            graph.trash->add(FileLocation::device, QStringLiteral("old.jpg"), QStringLiteral("/sdcard/old.jpg"),
                QStringLiteral("/sdcard/.AndroidTarnwickTrash/1_0__old.jpg"), false, 3, QDateTime::currentDateTime(),
                QStringLiteral("adb:H1"));
        }
        QVERIFY(QFile(phones.fake.home() + QStringLiteral("/phones/P1/disconnected")).open(QIODevice::WriteOnly));

        Restart next(graph);
        TrashController &later = next.trashController();
        if (!saved.isEmpty())
            runTask(next.container.get<KnownDevicesController>().remember(
                QStringLiteral("127.0.0.9:5555"), saved, QStringLiteral("H1")));
        QVERIFY(spinUntil(
            [&] { return later.value().size() == 1 && !later.unavailableReason(later.value().first()).isEmpty(); }));
        QVERIFY(spinUntil([&] { return later.unavailableReason(later.value().first()) == reason; }));
        TrashListModel rows(later);
        QCOMPARE(rows.get(0).value(QStringLiteral("status")).toString(), reason);
        QVERIFY(!rows.get(0).value(QStringLiteral("details")).toString().contains(QStringLiteral("adb:")));
    }

    // Phone items act on their own phone only; emptying leaves them and says so.
    void phoneItemsStayWithTheirPhone()
    {
        Phones phones;
        phones.fake.addPhone(
            { QStringLiteral("P2"), QStringLiteral("device"), QStringLiteral("Galaxy"), QStringLiteral("H2"), {} });
        writeFile(phones.at(QStringLiteral("mine.jpg")), "on the Pixel");
        writeFile(phones.at(QStringLiteral("mine.jpg"), QStringLiteral("P2")), "on the Galaxy");
        BrowserFixture graph;
        const QString local = graph.home.path() + QStringLiteral("/local.txt");
        writeFile(local, "local");
        TrashController &trash = graph.trashController();
        SelectedDeviceId &chosen = graph.container.get<SelectedDeviceId>();
        QVERIFY(graph.settle());
        chosen.choose(QStringLiteral("adb:H1"));
        QVERIFY(spinUntil(
            [&] { return graph.container.get<SelectedDeviceProvider>().value()->id == QStringLiteral("adb:H1"); }));
        QVERIFY(runTask(trash.trash(phoneFile(QStringLiteral("/sdcard/mine.jpg"), 12))));
        QVERIFY(runTask(trash.trash(computerFile(local, 5))));
        const TrashItem phoneItem = trash.value().last();
        QCOMPARE(phoneItem.deviceSerial, std::optional<QString>(QStringLiteral("adb:H1")));

        chosen.choose(QStringLiteral("adb:H2"));
        QVERIFY(spinUntil([&] { return !trash.unavailableReason(phoneItem).isEmpty(); }));
        QCOMPARE(trash.unavailableReason(phoneItem), QStringLiteral("On Pixel, which is not the selected phone"));
        QVERIFY_THROWS_EXCEPTION(AppException, runTask(trash.restore(phoneItem)));
        QVERIFY_THROWS_EXCEPTION(AppException, runTask(trash.deleteForever(phoneItem)));
        QCOMPARE(runTask(trash.emptyTrash()), 1);
        QCOMPARE(trash.value(), QList<TrashItem> { phoneItem });
        QCOMPARE(readFile(phones.at(QStringLiteral("mine.jpg"), QStringLiteral("P2"))), QByteArray("on the Galaxy"));
        QCOMPARE(readFile(phones.at(phoneItem.trashedPath.mid(8))), QByteArray("on the Pixel"));

        // Its own phone again: restored there.
        chosen.choose(QStringLiteral("adb:H1"));
        QVERIFY(spinUntil([&] { return trash.unavailableReason(phoneItem).isEmpty(); }));
        QCOMPARE(runTask(trash.restore(phoneItem)), QStringLiteral("/sdcard/mine.jpg"));
        QCOMPARE(readFile(phones.at(QStringLiteral("mine.jpg"))), QByteArray("on the Pixel"));
    }

    // A move's original goes to the trash of the phone it came from, even
    // when another phone is selected before its copy ends.
    void moveTrashesOnTheBatchPhone()
    {
        Phones phones;
        phones.fake.addPhone(
            { QStringLiteral("P2"), QStringLiteral("device"), QStringLiteral("Galaxy"), QStringLiteral("H2"), {} });
        writeFile(phones.at(QStringLiteral("DCIM/big.jpg")), QByteArray(600 * 1024, 'b'));
        BrowserFixture graph;
        TrashController &trash = graph.trashController();
        SelectedDeviceId &chosen = graph.container.get<SelectedDeviceId>();
        QVERIFY(graph.settle());
        chosen.choose(QStringLiteral("adb:H1"));
        QVERIFY(spinUntil(
            [&] { return graph.container.get<SelectedDeviceProvider>().value()->id == QStringLiteral("adb:H1"); }));
        runTask(graph.device().navigate(QStringLiteral("/sdcard/DCIM/")));
        const FileEntry big = entryNamed(graph.device(), QStringLiteral("big.jpg"));

        phones.fake.slowTransfer(QStringLiteral("pull"), 300 * 1024);
        QCoro::Task<void> move = graph.container.get<TransferController>().pullToComputer({ big }, true);
        chosen.choose(QStringLiteral("adb:H2"));
        runTask(std::move(move), 30000);

        QCOMPARE(
            readFile(QDir(graph.computer().path()).filePath(QStringLiteral("big.jpg"))), QByteArray(600 * 1024, 'b'));
        QVERIFY(!QFileInfo::exists(phones.at(QStringLiteral("DCIM/big.jpg"))));
        QCOMPARE(trash.value().size(), 1);
        const TrashItem item = trash.value().first();
        QCOMPARE(item.deviceSerial, std::optional<QString>(QStringLiteral("adb:H1")));
        QCOMPARE(readFile(phones.at(item.trashedPath.mid(8))), QByteArray(600 * 1024, 'b'));
        QVERIFY(!QDir(phones.at(QStringLiteral(".AndroidTarnwickTrash"), QStringLiteral("P2"))).exists());
    }

    // A computer item on another volume goes to a private trash folder at
    // that volume's top, in one rename, and comes back from there.
    void itemOnAnotherVolumeIsTrashedOnIt()
    {
        BrowserFixture graph;
        OtherVolume volume(graph.support());
        if (!volume.usable())
            QSKIP("no second file system: a tmpfs cannot be mounted here and /dev/shm is on the support folder's");
        const QString album = volume.work + QStringLiteral("/Album");
        writeFile(album + QStringLiteral("/a.jpg"), "photo");
        writeFile(album + QStringLiteral("/sub/b.txt"), "note");
        const ino_t inode = statOf(album).st_ino;
        TrashController &trash = graph.trashController();
        runTask(trash.settle());

        QVERIFY(runTask(trash.trash(computerFolder(album))));
        QVERIFY(!QFileInfo::exists(album));
        const TrashItem item = trash.value().first();
        const QString volumeTrash = volume.top + QLatin1Char('/') + QLatin1String(kPhoneTrashFolderName);
        QCOMPARE(posixParentPath(item.trashedPath), volumeTrash);
        QCOMPARE(statOf(volumeTrash).st_mode & 07777, mode_t(0700));
        QCOMPARE(statOf(item.trashedPath).st_ino, inode); // renamed, not copied
        QVERIFY(namesIn(graph.trash->trashDir()).isEmpty());

        // The trash screen finds it there, and restore brings it back.
        runTask(trash.settle());
        QVERIFY(!trash.isMissing(item.id));
        QCOMPARE(runTask(trash.restore(item)), album);
        QCOMPARE(readFile(album + QStringLiteral("/sub/b.txt")), QByteArray("note"));
        QCOMPARE(statOf(album).st_ino, inode);
        QVERIFY(trash.value().isEmpty());

        // A final delete reaches it there too.
        QVERIFY(runTask(trash.trash(computerFolder(album))));
        runTask(trash.deleteForever(trash.value().first()));
        QVERIFY(trash.value().isEmpty());
        QVERIFY(namesIn(volumeTrash).isEmpty());
    }

    // Where the volume's own trash cannot be made, the item is copied to the
    // app's trash; a file that arrives in the folder during the copy is not
    // deleted with what was copied, and the user is told.
    void copyToTheTrashKeepsWhatAppearedMeanwhile()
    {
        BrowserFixture graph;
        OtherVolume volume(graph.support());
        if (!volume.mounted)
            QSKIP("needs a file system of the test's own, whose top folder it may spoil; mounting a tmpfs needs "
                  "privileges this run does not have");
        writeFile(volume.top + QLatin1Char('/') + QLatin1String(kPhoneTrashFolderName), "a file, not a folder");
        const QString album = volume.work + QStringLiteral("/Album");
        const QByteArray big(128 << 20, 'b');
        writeFile(album + QStringLiteral("/big.bin"), big);
        writeFile(album + QStringLiteral("/sub/x.txt"), "x");
        BrowserScreenModel screen(BrowserScreenParts::from(graph.container));
        runTask(graph.computer().navigate(volume.work));
        QVERIFY(graph.settle());
        TrashController &trash = graph.trashController();
        MessageBar &messages = graph.container.get<MessageBar>();
        messages.removeAll();

        screen.trashEntry(false, album);
        // Once the copy into the app's trash has begun, a file arrives.
        const QString appTrash = graph.trash->trashDir();
        QVERIFY(spinUntil(
            [&] {
                for (const QString &name : namesIn(appTrash)) {
                    const bool started = !namesIn(appTrash + QLatin1Char('/') + name).isEmpty();
                    if (name.contains(QStringLiteral("__Album")) && started)
                        return true;
                }
                return false;
            },
            20000));
        writeFile(album + QStringLiteral("/new.txt"), "arrived meanwhile");
        QVERIFY2(QFileInfo::exists(album + QStringLiteral("/big.bin")), "the copy ended before the new file arrived");
        QVERIFY(spinUntil([&] { return !trash.value().isEmpty() && !messages.texts().isEmpty(); }, 60000));

        QCOMPARE(messages.texts(),
            QStringList { QStringLiteral("\"Album\" is in the trash; 1 items appeared meanwhile and were kept") });
        QCOMPARE(namesIn(album), QStringList { QStringLiteral("new.txt") });
        QCOMPARE(readFile(album + QStringLiteral("/new.txt")), QByteArray("arrived meanwhile"));
        const TrashItem item = trash.value().first();
        QCOMPARE(posixParentPath(item.trashedPath), appTrash);
        QCOMPARE(namesIn(appTrash), QStringList { QFileInfo(item.trashedPath).fileName() }); // no unfinished copy left
        QCOMPARE(namesIn(item.trashedPath), (QStringList { QStringLiteral("big.bin"), QStringLiteral("sub") }));
        QCOMPARE(QFileInfo(item.trashedPath + QStringLiteral("/big.bin")).size(), qint64(big.size()));
    }

    // The window's thread never waits for the trash database: another program
    // holding it locked makes each trash step of a move fail, and says why.
    void lockedTrashDatabaseNeverStallsTheWindow()
    {
        Phones phones;
        BrowserFixture graph;
        QStringList names;
        for (int i = 1; i <= 5; ++i) {
            names << QStringLiteral("f%1.txt").arg(i);
            writeFile(graph.home.path() + QStringLiteral("/Out/") + names.last(), "file " + QByteArray::number(i));
        }
        TrashController &trash = graph.trashController();
        QVERIFY(graph.settle());
        runTask(graph.computer().navigate(graph.home.path() + QStringLiteral("/Out")));
        const QList<FileEntry> entries = graph.computer().value().entries;
        QCOMPARE(entries.size(), 5);
        runTask(trash.settle());

        LockedTrashDb other(graph.trash->filePath());
        QVERIFY(other.locked);
        TransferController &transfers = graph.container.get<TransferController>();
        LoopStats stats;
        runTask(transfers.pushToDevice(entries, true), 60000, &stats);

        QVERIFY2(stats.longestStallMs < 100,
            qPrintable(QStringLiteral("the window stalled %1 ms").arg(stats.longestStallMs)));
        QVERIFY2(
            transfers.statusText().contains(QStringLiteral("database is locked")), qPrintable(transfers.statusText()));
        for (const QString &name : std::as_const(names)) {
            QVERIFY(QFileInfo::exists(graph.home.path() + QStringLiteral("/Out/") + name));
            QVERIFY(QFileInfo::exists(phones.at(name)));
        }
    }

    // A record is read from a file that can be damaged: a final delete of a
    // computer item touches nothing outside the trash folders.
    void finalDeleteStaysInsideTheTrash_data()
    {
        // Paths under the test's home; {trash} is the app's trash folder.
        QTest::addColumn<QString>("trashed"); // as the record has it
        QTest::addColumn<QString>("kept"); // a file the delete must not touch
        QTest::newRow("a file of the user's") << QStringLiteral("Docs/keep.txt") << QStringLiteral("Docs/keep.txt");
        QTest::newRow("out of the trash by ..")
            << QStringLiteral("{trash}/../keep.txt") << QStringLiteral("{trash}/../keep.txt");
        QTest::newRow("the trash folder itself") << QStringLiteral("{trash}") << QStringLiteral("{trash}/1_0__x.txt");
        const QString lookalike = QStringLiteral("Docs/.AndroidTarnwickTrash/keep.txt");
        QTest::newRow("trash folder's name, not at a volume top") << lookalike << lookalike;
    }
    void finalDeleteStaysInsideTheTrash()
    {
        QFETCH(QString, trashed);
        QFETCH(QString, kept);
        BrowserFixture graph;
        const auto real = [&](const QString &path) {
            return path.startsWith(QLatin1String("{trash}")) ? graph.trash->trashDir() + path.mid(7)
                                                             : graph.home.path() + QLatin1Char('/') + path;
        };
        QDir().mkpath(graph.trash->trashDir());
        writeFile(real(kept), "the user's");
        graph.trash->add(FileLocation::computer, QStringLiteral("keep.txt"), real(QStringLiteral("keep.txt")),
            real(trashed), false, 10, QDateTime::currentDateTime());
        TrashController &trash = graph.trashController();
        runTask(trash.settle());
        QCOMPARE(trash.value().size(), 1);

        try {
            runTask(trash.deleteForever(trash.value().first()));
            QFAIL("deleted what a damaged record pointed at");
        } catch (const AppException &error) {
            QVERIFY2(error.message().contains(QStringLiteral("is damaged")), qPrintable(error.message()));
        }
        QCOMPARE(readFile(real(kept)), QByteArray("the user's"));
        QCOMPARE(trash.value().size(), 1);
    }

    // A copy to another volume's trash cut short by a quit is settled at the
    // next start: a copy that never took its name goes, the original stays;
    // a finished copy whose source was being deleted keeps its record.
    void cutCopyToTheTrashIsSettledAtStart_data()
    {
        QTest::addColumn<bool>("copyFinished");
        QTest::newRow("cut while copying") << false;
        QTest::newRow("cut while deleting the source") << true;
    }
    void cutCopyToTheTrashIsSettledAtStart()
    {
        QFETCH(bool, copyFinished);
        BrowserFixture graph;
        const QString original = graph.home.path() + QStringLiteral("/Docs/Album");
        const QString trashed = graph.trash->trashDir() + QStringLiteral("/1_0__Album");
        writeFile(original + QStringLiteral("/b.jpg"), "b");
        if (copyFinished) {
            writeFile(trashed + QStringLiteral("/a.jpg"), "a");
            writeFile(trashed + QStringLiteral("/b.jpg"), "b");
        } else {
            writeFile(original + QStringLiteral("/a.jpg"), "a");
            writeFile(crossVolumeCopyPath(trashed) + QStringLiteral("/a.jpg"), "a");
        }
        graph.trash->addPending(
            FileLocation::computer, QStringLiteral("Album"), original, trashed, true, -1, QDateTime::currentDateTime());

        TrashController &trash = graph.trashController();
        runTask(trash.settle());
        QVERIFY(graph.trash->pending().isEmpty());
        if (copyFinished) {
            QCOMPARE(trash.value().size(), 1);
            QVERIFY(!trash.isMissing(trash.value().first().id));
            QCOMPARE(namesIn(trashed), (QStringList { QStringLiteral("a.jpg"), QStringLiteral("b.jpg") }));
            QCOMPARE(namesIn(original), QStringList { QStringLiteral("b.jpg") });
        } else {
            QVERIFY(trash.value().isEmpty());
            QVERIFY(namesIn(graph.trash->trashDir()).isEmpty());
            QCOMPARE(namesIn(original), (QStringList { QStringLiteral("a.jpg"), QStringLiteral("b.jpg") }));
        }
    }

    // Items that left the trash folder behind the app's back, and links.
    void missingItemsAndDanglingLinks()
    {
        BrowserFixture graph;
        QDir().mkpath(graph.trash->trashDir());
        const QString gone = graph.trash->trashDir() + QStringLiteral("/1_0__gone.txt");
        const QString link = graph.trash->trashDir() + QStringLiteral("/1_1__link");
        QVERIFY(QFile::link(graph.home.path() + QStringLiteral("/nowhere"), link));
        const QDateTime now = QDateTime::currentDateTime();
        graph.trash->add(FileLocation::computer, QStringLiteral("gone.txt"),
            graph.home.path() + QStringLiteral("/gone.txt"), gone, false, 3, now);
        graph.trash->add(FileLocation::computer, QStringLiteral("link"), graph.home.path() + QStringLiteral("/link"),
            link, false, -1, now.addSecs(-1));
        TrashController &trash = graph.container.get<TrashController>();
        runTask(trash.settle());
        const TrashItem goneItem = trash.value().first();
        const TrashItem linkItem = trash.value().last();
        QVERIFY(trash.isMissing(goneItem.id));
        QVERIFY(!trash.isMissing(linkItem.id));
        try {
            runTask(trash.restore(goneItem));
            QFAIL("restored an item that is not there");
        } catch (const AppException &error) {
            QVERIFY2(
                error.message().contains(QStringLiteral("no longer in the trash folder")), qPrintable(error.message()));
        }
        QCOMPARE(trash.value().size(), 2);
        runTask(trash.deleteForever(goneItem));
        runTask(trash.deleteForever(linkItem));
        QVERIFY(trash.value().isEmpty());
        QVERIFY(!QFileInfo(link).isSymLink());
    }
};

QTEST_GUILESS_MAIN(TrashOperationsTest)
#include "tst_trash_operations.moc"
