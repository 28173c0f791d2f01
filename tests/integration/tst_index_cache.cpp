/*
 * Checks IndexCache against real SQLite files: what cacheDir() stores for a device and folder,
 * readDir() must give back, exactly and in SQLite's order. init() supplies a new folder and a path
 * in it, and a test then opens its own cache there, which closes at the end of the test, before
 * the next init() deletes the folder. Where the cache's own answer would prove too little, a
 * second connection reads the rows or plants a trigger. The tests on damaged files instead look at
 * the file names left in the folder.
 */
#include "core/errors/errors.h"
#include "data/adb/adb_parser.h"
#include "data/index/index_cache.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// The path is folder and name joined as they are, so the folder must end in a slash: "/sdcard/"
// and "a" give "/sdcard/a". Callers pass -1 as the size of a folder.
FileEntry entry(const QString &folder, const QString &name, bool isDir, qint64 size,
    std::optional<QDateTime> modified = std::nullopt)
{
    return FileEntry { folder + name, name, isDir, FileLocation::device, size, std::move(modified) };
}

QStringList names(const QList<FileEntry> &entries)
{
    QStringList out;
    for (const FileEntry &e : entries)
        out.append(e.name);
    return out;
}

// A second, independent connection to the same file, to look at or meddle
// with the rows behind the cache's back.
class Probe {
public:
    // The connection is registered under one fixed name, so only one Probe may live at a time. The
    // local handle ends with the constructor; row() fetches the connection by name again.
    explicit Probe(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        db.open();
    }
    // Qt wants no query or handle left on a connection when it is removed. That holds here because
    // row() keeps both as locals and returns plain values.
    ~Probe() { QSqlDatabase::removeDatabase(kName); }

    // Gives the columns of the first result row, or an empty list when there is none, as for
    // CREATE TRIGGER. Binds are positional and count from 0. A statement that fails throws, so it
    // can't pass for an empty result.
    QVariantList row(const QString &sql, const QVariantList &binds = {}) const
    {
        QSqlQuery query(QSqlDatabase::database(kName));
        query.prepare(sql);
        for (int i = 0; i < binds.size(); ++i)
            query.bindValue(i, binds.at(i));
        if (!query.exec())
            throw std::runtime_error(query.lastError().text().toStdString());
        QVariantList values;
        if (query.next())
            for (int i = 0; i < query.record().count(); ++i)
                values.append(query.value(i));
        return values;
    }

private:
    static inline const QString kName = QStringLiteral("probe");
};

} // namespace

// Qt Test runs the private slots in the order they are declared, except init(), which it calls
// before each of them. The two members are the only state the tests share, and init() sets both
// anew.
class IndexCacheTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> tmp;
    QString dbPath;

private slots:
    void init()
    {
        // Assigning the new folder deletes the one before it with its database, so no rows carry
        // over between tests.
        tmp = std::make_unique<QTemporaryDir>();
        // Only a path so far: the file doesn't exist until a test opens a cache on it or writes it
        // by hand.
        dbPath = tmp->filePath(QStringLiteral("tarnwick_index.db"));
    }

    void openUsesTheSupportFolder()
    {
        // Test mode and the temporary home must both be in place before open() runs and before the
        // expected path is worked out. Otherwise the test could touch the real data folder of
        // whoever runs it; the startsWith() check below guards against that.
        QStandardPaths::setTestModeEnabled(true);
        test::TempHome home;
        const auto cache = test::runTask(IndexCache::open());
        const QString expected = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                     .filePath(QStringLiteral("tarnwick_index.db"));
        QCOMPARE(cache->filePath(), expected);
        QVERIFY(expected.startsWith(home.path()));
        QVERIFY(QFile::exists(expected));
    }

    void rowsBelongToOneDeviceAndFolder()
    {
        auto cache = IndexCache::openFile(dbPath);
        const QString sd = QStringLiteral("/sdcard/");
        cache->cacheDir(QStringLiteral("adb:X1"), sd, { entry(sd, "a", false, 1), entry(sd, "b", false, 2) });
        cache->cacheDir(QStringLiteral("wifi:10.0.0.5"), sd, { entry(sd, "x", false, 3) });
        cache->cacheDir(QStringLiteral("adb:X1"), sd + QStringLiteral("DCIM/"), { entry(sd, "inner", false, 3) });
        // The second listing for this device and folder replaces the first, so "a" and "b" must
        // go. The same folder on the other device must keep its row, and so must DCIM/, although
        // its path begins with the same text.
        cache->cacheDir(QStringLiteral("adb:X1"), sd, { entry(sd, "c", false, 4) });

        QCOMPARE(names(cache->readDir(QStringLiteral("adb:X1"), sd)), QStringList { "c" });
        QCOMPARE(names(cache->readDir(QStringLiteral("wifi:10.0.0.5"), sd)), QStringList { "x" });
        QCOMPARE(
            names(cache->readDir(QStringLiteral("adb:X1"), sd + QStringLiteral("DCIM/"))), QStringList { "inner" });
        // A device that was never written gives an empty list, not an error.
        QVERIFY(cache->readDir(QStringLiteral("adb:X2"), sd).isEmpty());

        // An empty listing leaves the folder as if never cached.
        cache->cacheDir(QStringLiteral("wifi:10.0.0.5"), sd, {});
        QVERIFY(cache->readDir(QStringLiteral("wifi:10.0.0.5"), sd).isEmpty());
    }

    void entriesComeBackAsStored()
    {
        auto cache = IndexCache::openFile(dbPath);
        const QString dir = QStringLiteral("/sdcard/Music/");
        // The odd 123 milliseconds would be lost if times were kept in whole seconds.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123);
        const QList<FileEntry> stored { entry(dir, "song.mp3", false, 4096, when), entry(dir, "untimed.txt", false, 0),
            entry(dir, "Albums", true, -1, when) };
        cache->cacheDir(QStringLiteral("adb:X1"), dir, stored);

        const QList<FileEntry> read = cache->readDir(QStringLiteral("adb:X1"), dir);
        QCOMPARE(read.size(), 3);
        // Rows come back sorted, not in the order stored: the folder Albums (stored third) leads,
        // then song.mp3 (first), then untimed.txt (second).
        QCOMPARE(read.at(0), stored.at(2));
        QCOMPARE(read.at(1), stored.at(0));
        QCOMPARE(read.at(2), stored.at(1));
        // The stored 0 must turn back into "no time", not into a date in 1970.
        QVERIFY(!read.at(2).modified);

        // "No time" is stored as 0; every row of one write shares its time.
        Probe probe(dbPath);
        QCOMPARE(
            probe.row(QStringLiteral("SELECT mtime FROM file_index WHERE name = 'untimed.txt'")).value(0).toLongLong(),
            0);
        QCOMPARE(probe.row(QStringLiteral("SELECT COUNT(DISTINCT indexed_at), MIN(indexed_at) > 0 FROM file_index"))
                     .value(0)
                     .toInt(),
            1);
    }

    // Bytes that are not UTF-8 (held as lone surrogates) in a folder and in
    // names survive the cache exactly, next to each other too: a listing read
    // back with a fused character would act on a path that does not exist.
    void namesThatAreNotUtf8ComeBackExactly()
    {
        auto cache = IndexCache::openFile(dbPath);
        // A lone byte E9 is not valid UTF-8, so a plain UTF-8 conversion would lose it.
        const QString dir = adb::decodeDeviceName("/sdcard/caf\xe9/");
        const QList<FileEntry> stored { entry(dir, adb::decodeDeviceName("bad\xff\xfe.txt"), false, 24),
            entry(dir, adb::decodeDeviceName("\xe9t\xe9"), true, -1),
            entry(dir, QStringLiteral("plain.txt"), false, 1) };
        cache->cacheDir(QStringLiteral("adb:X1"), dir, stored);

        // Read through a second cache on the same file, so the names must come from the database
        // and not from anything the first cache still holds.
        const QList<FileEntry> read = IndexCache::openFile(dbPath)->readDir(QStringLiteral("adb:X1"), dir);
        QCOMPARE(read.size(), 3);
        for (const FileEntry &expected : stored) {
            // Looked up by name because the place of such names in the order is not what is tested
            // here.
            const auto it
                = std::find_if(read.begin(), read.end(), [&](const FileEntry &e) { return e.name == expected.name; });
            QVERIFY2(it != read.end(), adb::encodeDeviceName(expected.name).constData());
            // Compared as encoded bytes, the form in which the difference between two undecodable
            // names counts.
            QCOMPARE(adb::encodeDeviceName(it->path), adb::encodeDeviceName(expected.path));
        }
        // U+FFFD is what a lossy conversion puts in place of the bad byte. If the folder had been
        // stored that way, this lookup would find its rows.
        QVERIFY(cache->readDir(QStringLiteral("adb:X1"), QStringLiteral("/sdcard/caf\uFFFD/")).isEmpty());
    }

    void foldersFirstThenNamesIgnoringCase()
    {
        auto cache = IndexCache::openFile(dbPath);
        const QString dir = QStringLiteral("/sdcard/");
        cache->cacheDir(QStringLiteral("adb:X1"), dir,
            { entry(dir, "b", false, 1), entry(dir, "A", false, 1), entry(dir, "zeta", true, -1),
                entry(dir, "a", false, 1), entry(dir, "Alpha", true, -1) });
        // "A" and "a" are equal under NOCASE, so either may come first. The swap settles positions
        // 2 and 3 before comparing; value(2) gives an empty string on a list that is too short,
        // which then simply fails the comparison.
        QStringList read = names(cache->readDir(QStringLiteral("adb:X1"), dir));
        if (read.value(2) == QLatin1String("a"))
            read.swapItemsAt(2, 3);
        QCOMPARE(read, QStringList({ "Alpha", "zeta", "A", "a", "b" }));
    }

    // The order is SQLite's own NOCASE order, also for names where it differs
    // from a plain code-unit order: letters beside punctuation, letters that
    // NOCASE does not fold, characters beyond the BMP against U+E000..U+FFFF.
    void nameOrderIsSqlitesNoCaseOrder()
    {
        auto cache = IndexCache::openFile(dbPath);
        const QString dir = QStringLiteral("/sdcard/");
        // NOCASE folds only the ASCII letters. The camera sign U+1F4F7 starts with the code unit
        // D83D in UTF-16, which is below E000, yet its code point is above U+E000 and U+FF21, so
        // comparing code units would misplace it. No two names here are equal under NOCASE, so the
        // order has no ties.
        const QStringList names {
            "_x",
            "[x]",
            "Zed",
            "zee",
            "a",
            "AB",
            "abc",
            "Äpfel",
            "äpfel!",
            "ÖL",
            "émile",
            "Éclair",
            QString::fromUtf8("\xf0\x9f\x93\xb7.jpg"),
            QStringLiteral("\uff21wide"),
            QStringLiteral("\ue000private"),
            "z\u00e9",
            "Z\u00c9x",
            "~",
            "0",
            "9lives",
            "A0",
            "a-",
        };
        QList<FileEntry> stored;
        // Indexes 0, 5, 10, 15 and 20 become folders, so both the folder group and the file group
        // hold mixed names.
        for (qsizetype i = 0; i < names.size(); ++i)
            stored.append(entry(dir, names.at(i), i % 5 == 0, i % 5 == 0 ? -1 : i));
        cache->cacheDir(QStringLiteral("adb:X1"), dir, stored);

        // SQLite itself supplies the expected order, over a connection of the test's own.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("order"));
        db.setDatabaseName(dbPath);
        QVERIFY(db.open());
        QStringList expected;
        {
            QSqlQuery query(
                QStringLiteral("SELECT name FROM file_index ORDER BY is_dir DESC, name COLLATE NOCASE"), db);
            while (query.next())
                expected.append(query.value(0).toString());
        }
        // The query has ended with its block; the handle must be dropped too before the connection
        // is removed, or Qt warns that it is still in use.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("order"));
        // The query's errors are not checked above, so a failed or partial read shows up here.
        QCOMPARE(expected.size(), names.size());
        const QList<FileEntry> read = cache->readDir(QStringLiteral("adb:X1"), dir);
        // The local list hides the helper of the same name, hence the "::".
        QCOMPARE(::names(read), expected);
        // Written back in that order, the rows come back the same.
        cache->cacheDir(QStringLiteral("adb:X1"), dir, read);
        QCOMPARE(cache->readDir(QStringLiteral("adb:X1"), dir), read);
    }

    void failedWriteKeepsTheEarlierRows()
    {
        auto cache = IndexCache::openFile(dbPath);
        const QString dir = QStringLiteral("/sdcard/");
        cache->cacheDir(QStringLiteral("adb:X1"), dir, { entry(dir, "old1", false, 1), entry(dir, "old2", false, 2) });
        {
            Probe probe(dbPath);
            // ABORT undoes only the failing INSERT and leaves an open transaction open, so what
            // earlier statements of the same write did is not taken back by SQLite itself.
            probe.row(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON file_index WHEN NEW.name = 'boom' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
        }
        bool failed = false;
        try {
            // "boom" stands second of three, so the refusal comes in the middle of the listing.
            cache->cacheDir(QStringLiteral("adb:X1"), dir,
                { entry(dir, "new1", false, 1), entry(dir, "boom", false, 1), entry(dir, "new3", false, 1) });
        } catch (const AppException &error) {
            // Looking for the trigger's own text makes sure the write failed for this reason and
            // not for another.
            failed = error.message().contains(QLatin1String("refused by test"));
        }
        QVERIFY(failed);
        QCOMPARE(names(cache->readDir(QStringLiteral("adb:X1"), dir)), QStringList({ "old1", "old2" }));

        // Nothing of the failed write stays open: the next one goes through.
        {
            Probe probe(dbPath);
            probe.row(QStringLiteral("DROP TRIGGER refuse"));
        }
        cache->cacheDir(QStringLiteral("adb:X1"), dir, { entry(dir, "boom", false, 1) });
        QCOMPARE(names(cache->readDir(QStringLiteral("adb:X1"), dir)), QStringList { "boom" });
    }

    void damagedFileIsMovedAsideAndReplaced()
    {
        // 24 characters repeated 200 times make 4800 bytes, and they don't begin with the header
        // string SQLite expects.
        const QByteArray garbage = QByteArray("this is not a database, ").repeated(200);
        {
            QFile file(dbPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }

        auto cache = IndexCache::openFile(dbPath);
        cache->cacheDir(QStringLiteral("adb:X1"), QStringLiteral("/"), { entry("/", "fresh", false, 1) });
        QCOMPARE(names(cache->readDir(QStringLiteral("adb:X1"), QStringLiteral("/"))), QStringList { "fresh" });

        // A second damaged file on the same second gets a name of its own.
        cache.reset();
        {
            QFile file(dbPath);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Upper case tells the second damaged file from the first, so the checks below can
            // show that neither overwrote the other.
            file.write(garbage.toUpper());
        }
        // Opening alone must move the file aside; the cache is dropped at once.
        IndexCache::openFile(dbPath);

        const QStringList aside
            = QDir(tmp->path()).entryList({ QStringLiteral("tarnwick_index.db.damaged-*") }, QDir::Files, QDir::Time);
        QCOMPARE(aside.size(), 2);
        QByteArrayList kept;
        for (const QString &name : aside) {
            QFile file(tmp->filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            kept.append(file.readAll());
        }
        QVERIFY(kept.contains(garbage));
        QVERIFY(kept.contains(garbage.toUpper()));
    }

    // Files moved aside over a week ago (by the stamp in their name) are
    // dropped at the next opening, with their companions; newer ones stay.
    void movedAsideFilesAreCleanedAfterAWeek()
    {
        const auto write = [](const QString &path, const QByteArray &content) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        };
        // The files are created now and only the stamps in their names are old, so the name has to
        // decide. Eight and six days leave a day's margin on either side of the week.
        const QString stampOld = QDateTime::currentDateTime().addDays(-8).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString stampRecent
            = QDateTime::currentDateTime().addDays(-6).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        write(dbPath + QStringLiteral(".damaged-") + stampOld, "old");
        write(dbPath + QStringLiteral(".damaged-") + stampOld + QStringLiteral("-journal"), "old journal");
        write(dbPath + QStringLiteral(".damaged-") + stampRecent, "recent");

        auto cache = IndexCache::openFile(dbPath);
        const QStringList aside
            = QDir(tmp->path())
                  .entryList({ QStringLiteral("tarnwick_index.db.damaged-*") }, QDir::Files | QDir::Hidden);
        // An exact match: the old file and its -journal must both be gone, and the recent one must
        // remain.
        QCOMPARE(aside, QStringList { QStringLiteral("tarnwick_index.db.damaged-") + stampRecent });
    }
};

// Starts a QCoreApplication, so no display is needed. The .moc include must follow because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(IndexCacheTest)
#include "tst_index_cache.moc"
