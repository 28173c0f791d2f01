/*
 * Checks the cache's background calls by pairing them with its direct ones on the same database
 * file. Small coroutines start cacheDirInBackground() or readDirInBackground(), and runTask()
 * drives them to their end and hands back the result. The tests then compare what the worker and
 * the calling thread see, in normal use, after the cache object is gone, after the file is damaged
 * and when the worker cannot connect. Results and error texts leave the coroutines by return value
 * or through captured locals.
 */
#include "data/index/index_cache.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Numbers are padded to five digits so that name order equals number order: 7 gives "f00007.jpg",
// while without padding "f10.jpg" would sort before "f2.jpg". Comparing first and last entries
// relies on this. The size is the number itself, which tells entries apart.
QList<FileEntry> listing(const QString &folder, int count)
{
    QList<FileEntry> entries;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("f%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        entries.append(FileEntry { folder + name, name, false, FileLocation::device, i, std::nullopt });
    }
    return entries;
}

} // namespace

// The cache's own thread: what it writes the interface thread reads and the
// other way round; jobs keep their order; failures reach the caller.
class IndexCacheBackgroundTest : public QObject {
    Q_OBJECT

private slots:
    void writesAndReadsInCallOrder()
    {
        QTemporaryDir dir;
        auto cache = IndexCache::openFile(dir.filePath(QStringLiteral("tarnwick_index.db")));
        const QString folder = QStringLiteral("/sdcard/DCIM/");
        const QList<FileEntry> big = listing(folder, 5000);

        // The read is asked for before the write has finished: it still sees it.
        auto write = [&]() -> QCoro::Task<QList<FileEntry>> {
            // A QCoro task starts when it is called, not when it is awaited, so both jobs are
            // under way before the first co_await. The lambda sits in a named variable because the
            // coroutine reaches its captures through it after each suspension.
            QCoro::Task<void> writing = cache->cacheDirInBackground(QStringLiteral("adb:H1"), folder, big);
            QCoro::Task<QList<FileEntry>> reading = cache->readDirInBackground(QStringLiteral("adb:H1"), folder);
            co_await writing;
            co_return co_await reading;
        };
        const QList<FileEntry> read = runTask(write(), 20000);
        QCOMPARE(read.size(), big.size());
        QCOMPARE(read.first(), big.first());
        QCOMPARE(read.last(), big.last());
        // The interface thread's connection sees the same rows.
        QCOMPARE(cache->readDir(QStringLiteral("adb:H1"), folder), read);

        // And the other way round.
        cache->cacheDir(QStringLiteral("adb:H1"), QStringLiteral("/sdcard/"), listing(QStringLiteral("/sdcard/"), 3));
        auto readRoot = [&]() -> QCoro::Task<QList<FileEntry>> {
            co_return co_await cache->readDirInBackground(QStringLiteral("adb:H1"), QStringLiteral("/sdcard/"));
        };
        // Three, not 5003: the rows of /sdcard/DCIM/ don't count towards its parent.
        QCOMPARE(runTask(readRoot()).size(), 3);
    }

    void aWriteOutlivesTheCache()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tarnwick_index.db"));
        auto cache = IndexCache::openFile(path);
        bool finished = false;
        auto write = [&]() -> QCoro::Task<void> {
            // The write must be started before the reset, since starting it needs the cache
            // object. After that the coroutine touches only the task.
            QCoro::Task<void> writing = cache->cacheDirInBackground(
                QStringLiteral("adb:H1"), QStringLiteral("/a/"), listing(QStringLiteral("/a/"), 3000));
            cache.reset();
            co_await writing;
            // Reached only if the awaited write resumes the coroutine without an error.
            finished = true;
        };
        runTask(write(), 20000);
        QVERIFY(finished);
        // A new cache on the same file shows that all 3000 rows were really written.
        QCOMPARE(IndexCache::openFile(path)->readDir(QStringLiteral("adb:H1"), QStringLiteral("/a/")).size(), 3000);
    }

    // Damage found while running: the file goes aside, the caller is told,
    // and both threads' connections go on with a fresh file.
    void aFileDamagedWhileRunningIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tarnwick_index.db"));
        auto cache = IndexCache::openFile(path);
        const QString folder = QStringLiteral("/sdcard/");
        auto write = [&](int count) -> QCoro::Task<void> {
            co_await cache->cacheDirInBackground(QStringLiteral("adb:H1"), folder, listing(folder, count));
        };
        auto read = [&]() -> QCoro::Task<QList<FileEntry>> {
            co_return co_await cache->readDirInBackground(QStringLiteral("adb:H1"), folder);
        };
        // These calls use both the worker's connection and this thread's before the damage, so
        // each has already worked with the old file.
        runTask(write(40));
        QCOMPARE(runTask(read()).size(), 40);
        QCOMPARE(cache->readDir(QStringLiteral("adb:H1"), folder).size(), 40);

        // 16 characters repeated 8 times make 128 bytes, enough to cover SQLite's 100-byte file
        // header.
        const QByteArray header = QByteArray("damaged by test ").repeated(8);
        {
            QFile file(path);
            // ReadWrite without Truncate overwrites the start in place. The file stays the same
            // one the connections have open, and the rest of its content is kept.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.write(header) == header.size());
        }

        QString replaced;
        auto readDamaged = [&]() -> QCoro::Task<void> {
            try {
                co_await cache->readDirInBackground(QStringLiteral("adb:H1"), folder);
            } catch (const CacheReplacedException &e) {
                replaced = e.message();
            }
        };
        runTask(readDamaged());
        QVERIFY2(replaced.contains(QLatin1String("moved to")), qPrintable(replaced));

        const QStringList aside
            = QDir(dir.path())
                  .entryList({ QStringLiteral("tarnwick_index.db.damaged-*") }, QDir::Files | QDir::Hidden, QDir::Name);
        // Exactly one: two connections on the damaged file must not lead to two files set aside.
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll().startsWith(header));

        // The fresh file: empty, written and read by both connections.
        QVERIFY(runTask(read()).isEmpty());
        QVERIFY(cache->readDir(QStringLiteral("adb:H1"), folder).isEmpty());
        runTask(write(3));
        QCOMPARE(cache->readDir(QStringLiteral("adb:H1"), folder).size(), 3);
        // Five must come back, not eight: this thread's listing replaces the three rows the worker
        // wrote.
        cache->cacheDir(QStringLiteral("adb:H1"), folder, listing(folder, 5));
        QCOMPARE(runTask(read()).size(), 5);
    }

    void failuresReachTheCaller()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("support"));
        QVERIFY(QDir().mkpath(folder));
        // Opened while the folder exists, so this step succeeds and the failure is left to the
        // worker.
        auto cache = IndexCache::openFile(folder + QStringLiteral("/tarnwick_index.db"));
        // The worker connects on first use; with the folder gone it cannot.
        QVERIFY(QDir(folder).removeRecursively());
        QString error;
        auto read = [&]() -> QCoro::Task<void> {
            try {
                co_await cache->readDirInBackground(QStringLiteral("adb:H1"), QStringLiteral("/"));
            } catch (const std::exception &e) {
                // The text is copied out because the exception object ends with the handler.
                error = QString::fromUtf8(e.what());
            }
        };
        runTask(read());
        // The wording is left open; an empty text means that the read succeeded or that the error
        // carried no message.
        QVERIFY2(!error.isEmpty(), "no error reached the caller");
    }
};

QTEST_GUILESS_MAIN(IndexCacheBackgroundTest)
#include "tst_index_cache_background.moc"
