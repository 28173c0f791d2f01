#include "data/journal/transfer_journal.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

FileEntry item(int i, const QString &folder = QStringLiteral("/sdcard/DCIM/Camera"))
{
    const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
    return FileEntry { folder + QLatin1Char('/') + name, name, false, FileLocation::device, 1000 + i,
        QDateTime::fromMSecsSinceEpoch(1700000000000 + qint64(i) * 1000) };
}

JournalBatch batchOf(int count)
{
    JournalBatch batch;
    batch.pull = true;
    batch.phoneId = QStringLiteral("HW-1");
    batch.serial = QStringLiteral("192.168.1.20:5555");
    batch.targetFolder = QStringLiteral("/home/u/Pictures");
    for (int i = 0; i < count; ++i)
        batch.items << item(i);
    return batch;
}

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TransferJournalTest : public QObject {
    Q_OBJECT
private slots:
    // What one opening wrote, the next reads: the batch with exactly the
    // items not done; a forgotten batch is gone.
    void aBatchOutlivesItsJournalObject()
    {
        QTemporaryDir folder;
        JournalBatch written = batchOf(5);
        written.move = true;
        // A phone name may hold bytes that are not UTF-8 and odd blanks.
        written.items[2].name = QString::fromUtf8("a\xc2\xa0name ") + QChar(0xDC80);
        written.items[3].modified.reset();
        written.items[4].isDir = true;
        written.items[4].size = -1;
        qint64 id = 0;
        {
            const auto journal = runTask(TransferJournal::openIn(folder.path()));
            QVERIFY(journal->setAside().isEmpty());
            id = runTask(journal->begin(written));
            runTask(journal->markDone(id, { 0, 3 }));
        }
        const auto journal = runTask(TransferJournal::openIn(folder.path()));
        const QList<JournalBatch> found = runTask(journal->unfinished());
        QCOMPARE(found.size(), 1);
        JournalBatch expected = written;
        expected.id = id;
        expected.done = { true, false, false, true, false };
        QCOMPARE(found.first(), expected);
        QCOMPARE(found.first().doneCount(), 2);
        QCOMPARE(found.first().remaining(),
            (QList<FileEntry> { written.items.at(1), written.items.at(2), written.items.at(4) }));

        const qint64 other = runTask(journal->begin(batchOf(1)));
        runTask(journal->forget(id));
        const QList<JournalBatch> left = runTask(journal->unfinished());
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().id, other);
    }

    // A journal that cannot be trusted is moved aside whole, said so, and a
    // fresh one takes its place; nothing of it is read.
    void anUntrustedJournalIsMovedAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("cut short") << "truncated";
        QTest::newRow("another version") << "version";
    }
    void anUntrustedJournalIsMovedAside()
    {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        const QString path = folder.filePath(TransferJournal::kFileName);
        if (kind == "garbage") {
            writeRaw(path, QByteArray("these are not the bytes of a journal").repeated(200));
        } else {
            {
                const auto journal = runTask(TransferJournal::openIn(folder.path()));
                runTask(journal->begin(batchOf(3000)));
            }
            if (kind == "truncated") {
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.resize(file.size() / 2));
            } else {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QSqlQuery query(db);
                QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(TransferJournal::kVersion + 1)));
                db.close();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(QStringLiteral("raw"));
            }
        }
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        original.close();

        const auto journal = runTask(TransferJournal::openIn(folder.path()));

        QVERIFY(!journal->setAside().isEmpty());
        QCOMPARE(QFileInfo(journal->setAside()).dir().path(), folder.path());
        QFile aside(journal->setAside());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), bytes);
        QVERIFY(runTask(journal->unfinished()).isEmpty());
        const qint64 id = runTask(journal->begin(batchOf(2)));
        QCOMPARE(runTask(journal->unfinished()).value(0).id, id);
    }

    // A camera folder's worth of items stays small on disk.
    void aLargeBatchStaysSmall()
    {
        QTemporaryDir folder;
        const auto journal = runTask(TransferJournal::openIn(folder.path()));
        const qint64 id = runTask(journal->begin(batchOf(50000)), 60000);
        QList<int> done;
        for (int i = 0; i < 50000; i += 2)
            done << i;
        runTask(journal->markDone(id, done), 60000);
        const qint64 bytes = QFileInfo(journal->filePath()).size();
        QVERIFY2(bytes < 20 * 1024 * 1024, qPrintable(QString::number(bytes)));
        const QList<JournalBatch> found = runTask(journal->unfinished(), 60000);
        QCOMPARE(found.value(0).items.size(), 50000);
        QCOMPARE(found.value(0).doneCount(), 25000);
        QCOMPARE(found.value(0).remaining().value(0), item(1));
    }
};

QTEST_GUILESS_MAIN(TransferJournalTest)
#include "tst_transfer_journal.moc"
