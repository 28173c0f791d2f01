/*
 * Exercises the trash record store on real SQLite files in temporary folders. Records go in
 * through add() or addPending(), come back through all() and pending(), and the store is then
 * often closed and opened again to show that the file, not memory, holds the state. Where the
 * public calls cannot show how a value is stored, a second raw connection reads or damages the row
 * directly. Each test gets an empty folder from init(), so record ids and file contents do not
 * carry over between tests.
 */
#include "core/errors/errors.h"
#include "data/adb/adb_parser.h"
#include "data/trash/trash_service.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// A fixed instant in whole milliseconds, so the raw column can be compared with the literal text
// 1700000000000. Tests order their records by adding or subtracting seconds.
const QDateTime kNoon = QDateTime::fromMSecsSinceEpoch(1700000000000);

QList<qint64> ids(const QList<TrashItem> &items)
{
    QList<qint64> out;
    for (const TrashItem &item : items)
        out.append(item.id);
    return out;
}

// Runs one statement on the file through a separate connection.
QVariantList rawRow(const QString &dbPath, const QString &sql, qint64 id)
{
    // Stays empty when the statement yields no row, as an UPDATE does. Callers read it with
    // value(i), which gives a null variant instead of failing on a short list.
    QVariantList values;
    {
        // The inner block ends the life of both the connection handle and the query before
        // removeDatabase() runs. Qt warns that the connection is still in use, and breaks its
        // queries, if either is alive at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(dbPath);
        db.open();
        QSqlQuery query(db);
        query.prepare(sql);
        query.bindValue(0, id);
        query.exec();
        if (query.next()) {
            // Exactly two columns are read, so a SELECT passed in has to pack what it wants into
            // two.
            values.append(query.value(0));
            values.append(query.value(1));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return values;
}

} // namespace

class TrashStoreTest : public QObject {
    Q_OBJECT

private:
    // Owns the folder of the running test. Replacing the pointer in init() deletes the previous
    // folder with its contents, so a store must be gone by then; here the stores are locals of the
    // test functions.
    std::unique_ptr<QTemporaryDir> tmp;

private slots:
    void init() { tmp = std::make_unique<QTemporaryDir>(); }

    void freshStoreInTheSupportFolder()
    {
        QStandardPaths::setTestModeEnabled(true);
        test::TempHome home;
        // The temporary home has to exist before open(), because the location of the support
        // folder is worked out from the home in force at that time. The prefix check below
        // confirms that the real user folder is not the one in use.
        const auto store = test::runTask(TrashService::open());
        const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(support.startsWith(home.path()));
        QCOMPARE(store->filePath(), QDir(support).filePath(QStringLiteral("trash.db")));
        QVERIFY(QFile::exists(store->filePath()));
        QCOMPARE(store->trashDir(), QDir(support).filePath(QStringLiteral("trash")));
        // Opening creates the database but just names the trash folder; no folder exists until
        // something needs it.
        QVERIFY(!QFile::exists(store->trashDir()));
        QVERIFY(store->all().isEmpty());
    }

    void recordsComeBackNewestFirst()
    {
        auto store = TrashService::openIn(tmp->path());
        // The records go in as older, newest, middle, so neither ascending nor descending ids give
        // the expected order. With ids 1, 2 and 3 the list must read 2, 3, 1, which only sorting
        // by deletion time produces.
        const qint64 older = store->add(
            FileLocation::computer, "old.txt", "/home/u/old.txt", "/t/old.txt", false, 3, kNoon.addSecs(-1));
        const qint64 newest = store->add(FileLocation::device, "DCIM", "/sdcard/DCIM",
            "/sdcard/.AndroidTarnwickTrash/DCIM", true, -1, kNoon.addSecs(5), QStringLiteral("adb:X1"));
        const qint64 middle
            = store->add(FileLocation::computer, "mid.txt", "/home/u/mid.txt", "/t/mid.txt", false, 7, kNoon);
        QCOMPARE(ids(store->all()), QList<qint64>({ newest, middle, older }));

        // Comparing the whole struct catches a column that is dropped or swapped. The folder row
        // also carries the two special values: size -1 and a device serial.
        const TrashItem folder = store->all().first();
        QCOMPARE(folder,
            (TrashItem { newest, FileLocation::device, QStringLiteral("DCIM"), QStringLiteral("/sdcard/DCIM"),
                QStringLiteral("/sdcard/.AndroidTarnwickTrash/DCIM"), true, -1, kNoon.addSecs(5),
                QStringLiteral("adb:X1") }));

        // Records survive reopening the file.
        store.reset();
        QCOMPARE(ids(TrashService::openIn(tmp->path())->all()), QList<qint64>({ newest, middle, older }));
    }

    void deviceSerialOnlyForPhoneItems()
    {
        auto store = TrashService::openIn(tmp->path());
        const qint64 phone = store->add(FileLocation::device, "a", "/sdcard/a", "/sdcard/.AndroidTarnwickTrash/a", true,
            -1, kNoon, QStringLiteral("wifi:10.0.0.5"));
        const qint64 computer = store->add(FileLocation::computer, "b", "/home/u/b", "/t/b", false, 9, kNoon);

        // Three columns are joined with slashes to fit the two values that rawRow() returns. The
        // phone folder reads as size -1, is_dir 1 and the time: "-1/1/1700000000000".
        const QString sql = QStringLiteral("SELECT device_serial, size || '/' || is_dir || '/' || deleted_at "
                                           "FROM trash WHERE id = ?");
        const QVariantList phoneRow = rawRow(store->filePath(), sql, phone);
        QCOMPARE(phoneRow.value(0).toString(), QStringLiteral("wifi:10.0.0.5"));
        QCOMPARE(phoneRow.value(1).toString(), QStringLiteral("-1/1/1700000000000"));
        const QVariantList computerRow = rawRow(store->filePath(), sql, computer);
        // The serial of a computer item must be SQL NULL, not an empty text, which would come back
        // as a non-null value.
        QVERIFY(computerRow.value(0).isNull());
        QCOMPARE(computerRow.value(1).toString(), QStringLiteral("9/0/1700000000000"));
    }

    // Phone names keep their bytes that are not UTF-8 as lone surrogates; two
    // of them in a row must not come back fused into one character, or the
    // trashed item could never be found or restored.
    void phoneNamesThatAreNotUtf8ComeBackExactly()
    {
        auto store = TrashService::openIn(tmp->path());
        // The two bad bytes stand side by side on purpose, since fusing can only happen between
        // neighbours.
        const QString name = adb::decodeDeviceName("bad\xff\xfe.txt");
        const QString trashed = QStringLiteral("/sdcard/.AndroidTarnwickTrash/1_0__") + name;
        store->add(FileLocation::device, name, QStringLiteral("/sdcard/") + name, trashed, false, 24, kNoon,
            QStringLiteral("adb:X1"));
        store->add(FileLocation::computer, QStringLiteral("plain.txt"), QStringLiteral("/home/u/plain.txt"),
            QStringLiteral("/t/plain.txt"), false, 1, kNoon);

        // The first store is still open here, so this also shows that a second instance sees rows
        // as soon as add() has returned.
        const QList<TrashItem> items = TrashService::openIn(tmp->path())->all();
        QCOMPARE(items.size(), 2);
        // Both records carry the same time, so their order is left open and each is picked by its
        // location.
        const TrashItem &phone = items.at(0).location == FileLocation::device ? items.at(0) : items.at(1);
        QCOMPARE(adb::encodeDeviceName(phone.name), QByteArray("bad\xff\xfe.txt"));
        QCOMPARE(phone.originalPath, QStringLiteral("/sdcard/") + name);
        QCOMPARE(phone.trashedPath, trashed);
        const TrashItem &computer = items.at(0).location == FileLocation::device ? items.at(1) : items.at(0);
        QCOMPARE(computer.name, QStringLiteral("plain.txt"));
    }

    void idsAreNeverReused()
    {
        auto store = TrashService::openIn(tmp->path());
        store->add(FileLocation::computer, "a", "/a", "/t/a", false, 1, kNoon);
        // The highest id is the one at risk. A plain SQLite rowid is the largest present plus one,
        // so after removing id 2 of 1 and 2 the next record would be 2 again.
        const qint64 last = store->add(FileLocation::computer, "b", "/b", "/t/b", false, 1, kNoon);
        store->remove(last);
        QVERIFY(!ids(store->all()).contains(last));
        // Removing a record twice, or an id that was not handed out, has to pass quietly; an
        // exception here would fail the test.
        store->remove(last);
        store->remove(987654);

        // Reopening rules out a counter that lives in memory.
        store.reset();
        store = TrashService::openIn(tmp->path());
        const qint64 next = store->add(FileLocation::computer, "c", "/c", "/t/c", false, 1, kNoon);
        QVERIFY2(next > last, qPrintable(QStringLiteral("%1 after %2").arg(next).arg(last)));
    }

    // A pending record is listed like any other until it is marked done or
    // removed; marking leaves the record as it was.
    void pendingRecords()
    {
        auto store = TrashService::openIn(tmp->path());
        const qint64 done = store->add(FileLocation::computer, "a", "/a", "/t/a", false, 1, kNoon);
        const qint64 first = store->addPending(FileLocation::computer, "b", "/b", "/t/b", false, 2, kNoon.addSecs(1));
        const qint64 second = store->addPending(FileLocation::device, "c", "/sdcard/c",
            "/sdcard/.AndroidTarnwickTrash/c", false, 3, kNoon.addSecs(2), QStringLiteral("adb:1"));
        // Here pending() lists the earlier record first, while all() lists the same two in the
        // opposite order.
        QCOMPARE(ids(store->pending()), QList<qint64>({ first, second }));
        QCOMPARE(ids(store->all()), QList<qint64>({ second, first, done }));
        const QList<TrashItem> before = store->all();

        store->markDone(first);
        store->remove(second);
        QCOMPARE(ids(store->pending()), QList<qint64>());
        // The earlier list was second, first, done. After second is removed, the entries at 1 and
        // 2 must remain, equal in every field, although first has been marked in between.
        QCOMPARE(store->all(), (QList<TrashItem> { before.at(1), before.at(2) }));

        // Pending marks survive reopening.
        store->addPending(FileLocation::computer, "d", "/d", "/t/d", false, 4, kNoon);
        store.reset();
        QCOMPARE(TrashService::openIn(tmp->path())->pending().size(), 1);
    }

    void unknownLocationFailsAll()
    {
        auto store = TrashService::openIn(tmp->path());
        const qint64 id = store->add(FileLocation::computer, "a", "/a", "/t/a", false, 1, kNoon);
        store->add(FileLocation::device, "b", "/b", "/t/b", false, 1, kNoon.addSecs(1), QStringLiteral("adb:1"));
        // The raw connection is used to write a location the store does not know into one of two
        // rows. The intact row does not rescue the listing: all() throws as a whole and does not
        // return a shortened list.
        rawRow(store->filePath(), QStringLiteral("UPDATE trash SET location = 'phone' WHERE id = ?"), id);
        QVERIFY_THROWS_EXCEPTION(AppException, store->all());
    }

    void damagedFileIsLeftUntouched()
    {
        const QString path = tmp->filePath(QStringLiteral("trash.db"));
        // The repeated text makes 6000 bytes, far more than SQLite's 100-byte header. An empty
        // file would not do, as SQLite takes that for a new database.
        const QByteArray garbage = QByteArray("\x01\x02 no database here ").repeated(300);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }
        // Read after the block above has closed the file, since flushing the garbage would
        // otherwise move the time stamp.
        const QDateTime modified = QFileInfo(path).lastModified();
        QString message;
        try {
            TrashService::openIn(tmp->path());
        } catch (const AppException &error) {
            message = error.message();
        }
        // If openIn() does not throw, the message stays empty and this check fails, so it covers
        // both the refusal and its text.
        QVERIFY2(message.contains(path), qPrintable(message));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), garbage);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        // Hidden entries are listed too, so a journal, a backup or a renamed copy beside the file
        // would show up.
        QCOMPARE(QDir(tmp->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "trash.db" });
    }
};

QTEST_GUILESS_MAIN(TrashStoreTest)
#include "tst_trash_store.moc"
