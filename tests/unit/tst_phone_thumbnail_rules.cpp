#include "data/thumbnails/exif_thumbnail.h"
#include "data/thumbnails/pull_queue.h"
#include "data/thumbnails/thumbnail_cache.h"
#include "support/jpeg_fixture.h"
#include "support/test_support.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(tarnwick::ThumbnailKey)

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

QCoro::Task<void> sleepMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

ThumbnailKey keyOf(const QString &path, qint64 size = 100, qint64 modified = 1000)
{
    return ThumbnailKey { QStringLiteral("adb:PHONE1"), path, size, modified, 64 };
}

} // namespace

class PhoneThumbnailRulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void exifPreviewFound_data()
    {
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<int>("orientation");
        QTest::newRow("little-endian, upright") << false << 1;
        QTest::newRow("big-endian, turned right") << true << 6;
        QTest::newRow("little-endian, upside down") << false << 3;
    }

    void exifPreviewFound()
    {
        QFETCH(bool, bigEndian);
        QFETCH(int, orientation);
        const QByteArray preview = encodeImage(solidImage(QSize(160, 120), Qt::blue), "JPEG");
        const QByteArray main = encodeImage(solidImage(QSize(800, 600), Qt::red), "JPEG");
        const QByteArray file = jpegWithExif(main, preview, orientation, bigEndian);

        const ExifThumbnail found = exifThumbnail(file.left(8192));
        QCOMPARE(found.jpeg, preview);
        QCOMPARE(found.orientation, orientation);
    }

    // Every cut of a camera file and every damaged byte of its EXIF block
    // gives the preview, nothing, or the orientation alone; never a read
    // outside the bytes (run under the sanitizers to see that part).
    void damagedOrCutHeads()
    {
        const QByteArray preview = encodeImage(solidImage(QSize(40, 30), Qt::green), "JPEG");
        const QByteArray file = jpegWithExif(encodeImage(solidImage(QSize(64, 48), Qt::red), "JPEG"), preview, 6);
        // start marker, segment header, "Exif\0\0", TIFF header, two directories, preview
        const qsizetype structureEnd = 2 + 4 + 6 + 8 + (2 + 12 + 4) + (2 + 24 + 4);
        const qsizetype exifEnd = structureEnd + preview.size();
        for (qsizetype cut = 0; cut <= exifEnd + 8; ++cut) {
            const ExifThumbnail found = exifThumbnail(QByteArray(file.left(cut)));
            QVERIFY2(found.jpeg.isEmpty() || found.jpeg == preview, qPrintable(QString::number(cut)));
            if (cut < exifEnd)
                QVERIFY2(found.jpeg.isEmpty(), qPrintable(QString::number(cut)));
        }
        QCOMPARE(exifThumbnail(file).jpeg, preview);
        for (qsizetype at = 2; at < structureEnd; ++at) {
            for (const char value : { char(0x00), char(0xFF), char(0x7F) }) {
                QByteArray damaged = file;
                damaged[at] = value;
                const ExifThumbnail found = exifThumbnail(damaged);
                QVERIFY(found.jpeg.isEmpty() || found.jpeg.startsWith("\xFF\xD8"));
                QVERIFY(found.orientation >= 1 && found.orientation <= 8);
            }
        }
    }

    void noPreview_data()
    {
        QTest::addColumn<QByteArray>("head");
        const QByteArray plain = encodeImage(solidImage(QSize(64, 48), Qt::red), "JPEG");
        QTest::newRow("a JPEG without EXIF") << plain;
        QTest::newRow("a PNG") << encodeImage(solidImage(QSize(8, 8), Qt::red), "PNG");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("an XMP block only")
            << (plain.left(2) + QByteArray("\xFF\xE1\x00\x10http://ns.adobe", 19) + plain.mid(2));
        QTest::newRow("preview pointing past the end")
            << jpegWithExif(plain, QByteArray("\xFF\xD8\xFF\xD9", 4))
                   .replace(QByteArray("\x04\x00\x00\x00", 4), QByteArray("\xFF\xFF\xFF\x7F", 4));
    }

    void noPreview()
    {
        QFETCH(QByteArray, head);
        QVERIFY(exifThumbnail(head).jpeg.isEmpty());
    }

    void cacheEvictsLeastRecentlyUsed()
    {
        QTemporaryDir dir;
        ThumbnailCache cache(dir.path(), 250);
        const QByteArray hundred(100, 'x');
        cache.store(keyOf("/sdcard/a.jpg"), hundred);
        cache.store(keyOf("/sdcard/b.jpg"), hundred);
        QVERIFY(cache.find(keyOf("/sdcard/a.jpg"))); // a is now the most recently used
        cache.store(keyOf("/sdcard/c.jpg"), hundred);

        QVERIFY(cache.find(keyOf("/sdcard/a.jpg")));
        QVERIFY(!cache.find(keyOf("/sdcard/b.jpg")));
        QVERIFY(cache.find(keyOf("/sdcard/c.jpg")));
        QCOMPARE(cache.usedBytes(), 200);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);

        // A new run over the same folder knows what is there and its order.
        QTest::qWait(20);
        QVERIFY(cache.find(keyOf("/sdcard/a.jpg")));
        ThumbnailCache again(dir.path(), 250);
        QCOMPARE(again.count(), 2);
        again.store(keyOf("/sdcard/d.jpg"), hundred);
        QVERIFY(again.find(keyOf("/sdcard/a.jpg")));
        QVERIFY(!again.find(keyOf("/sdcard/c.jpg")));
        QVERIFY(again.usedBytes() <= 250);

        // Something larger than the whole cap is not kept and evicts nothing.
        again.store(keyOf("/sdcard/huge.jpg"), QByteArray(300, 'y'));
        QVERIFY(!again.find(keyOf("/sdcard/huge.jpg")));
        QCOMPARE(again.count(), 2);
    }

    void changedFileMisses_data()
    {
        QTest::addColumn<ThumbnailKey>("changed");
        QTest::newRow("modified later") << keyOf("/sdcard/a.jpg", 100, 2000);
        QTest::newRow("other size") << keyOf("/sdcard/a.jpg", 101, 1000);
        QTest::newRow("other phone") << ThumbnailKey { QStringLiteral("adb:PHONE2"), "/sdcard/a.jpg", 100, 1000, 64 };
        QTest::newRow("other edge") << ThumbnailKey { QStringLiteral("adb:PHONE1"), "/sdcard/a.jpg", 100, 1000, 128 };
    }

    void changedFileMisses()
    {
        QFETCH(ThumbnailKey, changed);
        QTemporaryDir dir;
        ThumbnailCache cache(dir.path());
        cache.store(keyOf("/sdcard/a.jpg"), "thumb");
        QCOMPARE(cache.find(keyOf("/sdcard/a.jpg")), std::optional<QByteArray>("thumb"));
        QVERIFY(!cache.find(changed));
    }

    void hostileNamesStayInTheCacheFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("cache");
        ThumbnailCache cache(folder);
        const QStringList names { "/sdcard/../../etc/passwd", "/sdcard/a\nb.jpg", "/sdcard/'$(touch x)'.jpg",
            "/sdcard/" + QString(300, QChar(0x00E9)) + ".jpg", "/sdcard/x/y/z.png" };
        for (const QString &name : names)
            cache.store(keyOf(name), name.toUtf8());
        for (const QString &name : names)
            QCOMPARE(cache.find(keyOf(name)), std::optional<QByteArray>(name.toUtf8()));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), names.size());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "cache" });
    }

    void queueRunsTwoAtATime()
    {
        PullQueue queue;
        int running = 0, most = 0, ran = 0;
        for (int i = 0; i < 12; ++i) {
            queue.add([&]() -> QCoro::Task<void> {
                ++running;
                most = std::max(most, running);
                co_await sleepMs(10);
                --running;
                ++ran;
            });
        }
        QVERIFY(spinUntil([&] { return ran == 12; }, 5000));
        QCOMPARE(most, 2);
        QCOMPARE(queue.running(), 0);
    }

    void removedJobsNeverRun()
    {
        PullQueue queue;
        QList<int> started;
        QList<quint64> ids;
        for (int i = 0; i < 10; ++i) {
            ids << queue.add([&started, i]() -> QCoro::Task<void> {
                started << i;
                co_await sleepMs(10);
            });
        }
        QVERIFY(!queue.remove(ids.at(0))); // already running: it is the job's own to stop
        for (int i : { 2, 5, 6, 9 })
            QVERIFY(queue.remove(ids.at(i)));
        QVERIFY(spinUntil([&] { return queue.running() == 0 && queue.waiting() == 0; }, 5000));
        QCOMPARE(started, (QList<int> { 0, 1, 3, 4, 7, 8 }));
    }

    void heldQueueStartsNothing()
    {
        PullQueue queue;
        queue.setHeld(true);
        int ran = 0;
        for (int i = 0; i < 3; ++i)
            queue.add([&ran]() -> QCoro::Task<void> {
                ++ran;
                co_return;
            });
        spinFor(30);
        QCOMPARE(ran, 0);
        QCOMPARE(queue.waiting(), 3);
        queue.setHeld(false);
        QVERIFY(spinUntil([&] { return ran == 3; }));
    }
};

QTEST_MAIN(PhoneThumbnailRulesTest)
#include "tst_phone_thumbnail_rules.moc"
