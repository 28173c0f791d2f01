#include "app/app_setup.h"
#include "data/adb/adb_service.h"
#include "features/browser/thumbnails/phone_thumbnail_provider.h"
#include "features/browser/thumbnails/phone_thumbnails.h"
#include "features/browser/transfers/transfer_controller.h"
#include "support/browser_fixture.h"
#include "support/jpeg_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kPhone = QStringLiteral("P1");
const QString kCamera = QStringLiteral("/sdcard/DCIM/Camera/");

QColor centreOf(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
        && std::abs(a.blue() - b.blue()) < 40;
}

// A phone whose camera folder holds the files given; the phone pane shows it.
struct Camera {
    FakeAdb fake;
    std::unique_ptr<BrowserFixture> graph;
    explicit Camera(const QMap<QString, QByteArray> &files)
    {
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeFile(folder() + QLatin1Char('/') + it.key(), it.value());
        graph = std::make_unique<BrowserFixture>();
    }
    QString folder() const { return fake.storage(kPhone) + QStringLiteral("/DCIM/Camera"); }
    PhoneThumbnails &thumbnails() { return graph->container.get<PhoneThumbnails>(); }
    bool open()
    {
        if (!graph->settle())
            return false;
        runTask(graph->device().navigate(kCamera));
        return !graph->device().value().entries.isEmpty();
    }
    QString sourceOf(const QString &name)
    {
        const FileEntry entry = entryNamed(graph->device(), name);
        return thumbnails().source(entry.path, entry.size, entry.modified ? QVariant(*entry.modified) : QVariant());
    }
    QString idOf(const QString &name) { return sourceOf(name).mid(QStringLiteral("image://phonethumb/").size()); }
    // Asks for a thumbnail; `out` is filled when it is delivered.
    void ask(quint64 ticket, const QString &name, std::optional<QImage> &out)
    {
        thumbnails().request(ticket, idOf(name), 64, [&out](QImage image) { out = image; });
    }
    QImage thumbnailOf(const QString &name)
    {
        std::optional<QImage> out;
        ask(++tickets, name, out);
        if (!spinUntil([&] { return out.has_value(); }, 8000))
            return QImage(QSize(3, 3), QImage::Format_Mono); // a wrong answer that fails every check below
        return *out;
    }
    // The phone-side reads the fake saw: the words of each exec-out command
    // line, which adb is given as one word (it would quote any other).
    QList<QStringList> reads() const
    {
        QList<QStringList> found;
        for (const QStringList &arguments : fake.log()) {
            if (arguments.value(2) == QStringLiteral("exec-out"))
                found << (arguments.size() == 4 ? arguments.last().split(QLatin1Char(' ')) : arguments);
        }
        return found;
    }
    quint64 tickets = 0;
};

} // namespace

class PhoneThumbnailsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QStandardPaths::setTestModeEnabled(true); }

    // A camera JPEG costs one partial read and shows its embedded preview; a
    // PNG or a JPEG without one is read whole; videos and other files have no source.
    void thumbnailsOverAdb()
    {
        const QByteArray photo = cameraJpeg(QSize(1600, 1200), Qt::red, Qt::blue);
        QByteArray big = cameraJpeg(QSize(1600, 1200), Qt::red, Qt::blue);
        big.append(QByteArray(300 * 1024, '\0')); // past the partial read: only the head is fetched
        Camera camera({ { "IMG_1.jpg", photo }, { "IMG_2.jpg", big },
            { "plain.jpeg", encodeImage(solidImage(QSize(400, 300), Qt::green), "JPEG") },
            { "shot.png", encodeImage(solidImage(QSize(300, 500), Qt::yellow), "PNG") }, { "clip.mp4", "not an image" },
            { "broken.png", "not a png at all" } });
        QVERIFY(camera.open());

        QVERIFY(camera.sourceOf("clip.mp4").isEmpty());
        for (const QString &name : { "IMG_1.jpg", "IMG_2.jpg", "plain.jpeg", "shot.png" }) {
            const QImage image = camera.thumbnailOf(name);
            QCOMPARE(image.size(), QSize(64, 64));
            const QColor expected = QString(name).startsWith("IMG") ? QColor(Qt::blue)
                : QString(name).startsWith("plain")                 ? QColor(Qt::green)
                                                                    : QColor(Qt::yellow);
            QVERIFY2(near(centreOf(image), expected), qPrintable(name));
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // rounded corners
        }
        const auto sizesRead = [&](const QString &name) {
            QStringList sizes;
            for (const QStringList &read : camera.reads()) {
                if (read.join(QLatin1Char(' ')).contains(name))
                    sizes << read.at(read.indexOf("-c") + 1);
            }
            return sizes;
        };
        QCOMPARE(sizesRead("IMG_1.jpg"), QStringList { QString::number(photo.size()) });
        QCOMPARE(sizesRead("IMG_2.jpg"), QStringList { QString::number(PhoneThumbnails::kHeadBytes) });
        const qint64 plainSize = QFileInfo(camera.folder() + "/plain.jpeg").size();
        QVERIFY(plainSize < PhoneThumbnails::kHeadBytes); // the head read was the whole file
        QCOMPARE(sizesRead("plain.jpeg").size(), 1);
        QCOMPARE(sizesRead("shot.png").size(), 1);

        // A file that cannot be decoded answers with the 1x1 marker (the icon), and is not read again.
        QCOMPARE(camera.thumbnailOf("broken.png").size(), QSize(1, 1));
        QCOMPARE(camera.thumbnailOf("broken.png").size(), QSize(1, 1));
        QCOMPARE(sizesRead("broken.png").size(), 1);

        // Asked again: from the cache folder, without reading the phone.
        camera.fake.clearLog();
        QCOMPARE(camera.thumbnailOf("IMG_1.jpg").size(), QSize(64, 64));
        QVERIFY(camera.reads().isEmpty());
        QVERIFY(QDir(camera.thumbnails().cache()->folder())
                    .path()
                    .startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    }

    // Changed on the phone (new bytes, new time): the old thumbnail is not shown.
    void changedPhotoIsReadAgain()
    {
        Camera camera({ { "IMG_1.jpg", cameraJpeg(QSize(800, 600), Qt::red, Qt::blue) } });
        QVERIFY(camera.open());
        QVERIFY(near(centreOf(camera.thumbnailOf("IMG_1.jpg")), Qt::blue));
        const QString before = camera.sourceOf("IMG_1.jpg");

        writeFile(camera.folder() + "/IMG_1.jpg", cameraJpeg(QSize(800, 600), Qt::red, Qt::green));
        QFile file(camera.folder() + "/IMG_1.jpg");
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime));
        file.close();
        runTask(camera.graph->device().refresh());
        QVERIFY(camera.sourceOf("IMG_1.jpg") != before);
        camera.fake.clearLog();
        QVERIFY(near(centreOf(camera.thumbnailOf("IMG_1.jpg")), Qt::green));
        QCOMPARE(camera.reads().size(), 1);
    }

    // Many rows at once: never more than two reads run; rows that scroll
    // away before their turn are never read; each row hears exactly once.
    void twoReadsAtOnceAndCancelledNeverRead()
    {
        QMap<QString, QByteArray> files;
        for (int i = 0; i < 10; ++i)
            files.insert(QStringLiteral("IMG_%1.jpg").arg(i), cameraJpeg(QSize(640, 480), Qt::red, Qt::blue));
        files.insert(QStringLiteral("big.bin"), QByteArray(256 * 1024, 'b'));
        Camera camera(files);
        QVERIFY(camera.open());
        // A transfer holds the reads back until the rows are queued, so that
        // the ones that scroll away have surely not had their turn.
        camera.fake.slowTransfer("pull", 64 * 1024);
        TransferController &transfers = camera.graph->container.get<TransferController>();
        runTask(camera.graph->computer().navigate(camera.graph->home.path()));
        transfers.pullToComputer({ entryNamed(camera.graph->device(), "big.bin") });
        QVERIFY(transfers.isBusy());
        camera.fake.clearLog();

        std::vector<std::optional<QImage>> out(10);
        std::vector<int> deliveries(10, 0);
        PhoneThumbnails &thumbnails = camera.thumbnails();
        for (int i = 0; i < 10; ++i) {
            thumbnails.request(quint64(100 + i), camera.idOf(QStringLiteral("IMG_%1.jpg").arg(i)), 64,
                [&out, &deliveries, i](QImage image) {
                    out[i] = image;
                    ++deliveries[i];
                });
        }
        int most = 0;
        // The cache lookups run first; cancel rows once their reads have queued.
        QVERIFY(spinUntil([&] { return thumbnails.queue().waiting() == 10; }));
        QCOMPARE(thumbnails.queue().running(), 0);
        for (int i : { 4, 7, 9 })
            thumbnails.cancel(quint64(100 + i));
        transfers.cancel();
        QVERIFY(spinUntil(
            [&] {
                most = std::max(most, thumbnails.queue().running());
                return std::all_of(out.begin(), out.end(), [](const auto &image) { return image.has_value(); });
            },
            15000));
        QVERIFY(most <= PullQueue::kDefaultLimit);
        QVERIFY(most >= 1);
        spinFor(50);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(deliveries[i], 1);
            const bool cancelled = i == 4 || i == 7 || i == 9;
            QCOMPARE(out[i]->isNull(), cancelled);
        }
        const QList<QStringList> reads = camera.reads();
        QCOMPARE(reads.size(), 7);
        for (const QStringList &read : reads) {
            for (int i : { 4, 7, 9 })
                QVERIFY(!read.join(QLatin1Char(' ')).contains(QStringLiteral("IMG_%1.jpg").arg(i)));
        }
    }

    // The window going stops every read: each row hears at once, the running
    // adb is ended, the waiting reads never start, and once the wind-down has
    // run the event loop none is left, long before the slow phone answers.
    void windingDownEndsEveryRead()
    {
        QMap<QString, QByteArray> files;
        for (int i = 0; i < 4; ++i)
            files.insert(QStringLiteral("IMG_%1.jpg").arg(i), cameraJpeg(QSize(640, 480), Qt::red, Qt::blue));
        Camera camera(files);
        QVERIFY(camera.open());
        camera.fake.answerLate(QStringLiteral("exec-out"), 30);
        camera.fake.clearLog();
        PhoneThumbnails &thumbnails = camera.thumbnails();
        std::vector<std::optional<QImage>> out(5);
        for (int i = 0; i < 4; ++i)
            camera.ask(quint64(i + 1), QStringLiteral("IMG_%1.jpg").arg(i), out[std::size_t(i)]);
        QVERIFY(spinUntil([&] { return thumbnails.queue().running() == 2 && camera.reads().size() == 2; }));
        QCOMPARE(thumbnails.queue().waiting(), 2);

        QElapsedTimer clock;
        clock.start();
        bool ended = false;
        app::windDown(camera.graph->container, [&ended] { ended = true; });
        QVERIFY(spinUntil([&ended] { return ended; }));
        QVERIFY(thumbnails.idle());
        QVERIFY(clock.elapsed() < 2500);
        for (int i = 0; i < 4; ++i) {
            QVERIFY(out[std::size_t(i)].has_value());
            QVERIFY(out[std::size_t(i)]->isNull());
        }
        // Asked after the wind-down: answered at once, nothing read.
        camera.ask(9, QStringLiteral("IMG_0.jpg"), out[4]);
        QVERIFY(out[4].has_value() && out[4]->isNull());
        spinFor(100);
        QCOMPARE(camera.reads().size(), 2);
        QCOMPARE(thumbnails.queue().running(), 0);
    }

    // While a listing or a transfer runs, no read starts.
    void heldWhileTransferring()
    {
        Camera camera({ { "IMG_1.jpg", cameraJpeg(QSize(640, 480), Qt::red, Qt::blue) },
            { "big.bin", QByteArray(256 * 1024, 'b') } });
        QVERIFY(camera.open());
        camera.fake.slowTransfer("pull", 256 * 1024);
        TransferController &transfers = camera.graph->container.get<TransferController>();
        runTask(camera.graph->computer().navigate(camera.graph->home.path()));
        transfers.pullToComputer({ entryNamed(camera.graph->device(), "big.bin") });
        QVERIFY(transfers.isBusy());
        camera.fake.clearLog();
        std::optional<QImage> out;
        camera.ask(1, "IMG_1.jpg", out);
        QVERIFY(spinUntil([&] { return camera.thumbnails().queue().waiting() == 1; }));
        QVERIFY(camera.thumbnails().queue().held());
        QVERIFY(spinUntil([&] { return !transfers.isBusy(); }, 10000));
        QVERIFY(spinUntil([&] { return out.has_value(); }, 8000));
        QCOMPARE(out->size(), QSize(64, 64));
    }

    void readsExactBytes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QByteArray>("expected");
        QByteArray binary;
        for (int i = 0; i < 256; ++i)
            binary.append(char(i));
        QTest::newRow("every byte value") << binary << qint64(4096) << binary;
        QTest::newRow("no line end at the end") << QByteArray("abc") << qint64(4096) << QByteArray("abc");
        QTest::newRow("line ends of both kinds")
            << QByteArray("a\r\nb\n\n") << qint64(4096) << QByteArray("a\r\nb\n\n");
        QTest::newRow("a status line inside")
            << QByteArray("x\ntarnwick-status 1\ny") << qint64(4096) << QByteArray("x\ntarnwick-status 1\ny");
        QTest::newRow("a status line at the end")
            << QByteArray("x\ntarnwick-status 1\n") << qint64(4096) << QByteArray("x\ntarnwick-status 1\n");
        QTest::newRow("the head only") << binary << qint64(10) << binary.left(10);
        QTest::newRow("empty") << QByteArray() << qint64(4096) << QByteArray();
    }

    // What a file holds arrives byte for byte, whatever it looks like.
    void readsExactBytes()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, maxBytes);
        QFETCH(QByteArray, expected);
        Camera camera({ { "it's.bin", content } });
        const QByteArray read
            = runTask(AdbService(FakeAdb::executable()).fileHead(kPhone, kCamera + "it's.bin", maxBytes));
        QCOMPARE(read, expected);
    }

    // A read that fails says so with the phone's words, though adb exits 0.
    void failedReadSaysWhy()
    {
        Camera camera({});
        try {
            runTask(AdbService(FakeAdb::executable()).fileHead(kPhone, kCamera + "gone.jpg", 100));
            QFAIL("a missing file was read");
        } catch (const AdbException &e) {
            QCOMPARE(e.message(),
                QStringLiteral("reading /sdcard/DCIM/Camera/gone.jpg failed: head: "
                               "/sdcard/DCIM/Camera/gone.jpg: No such file or directory"));
        }
    }

    // Quotes, "$", ";", blanks and non-ASCII in a name reach the phone as one
    // word: the right file is read and no second command runs.
    void hostileNames()
    {
        const QStringList names { "it's $(touch pwned).jpg", "a; touch pwned.jpg", "-dash `touch pwned`.png",
            "Ünïcødé \"q\" & co.jpg" };
        QMap<QString, QByteArray> files;
        for (const QString &name : names)
            files.insert(name,
                name.endsWith(".png") ? encodeImage(solidImage(QSize(90, 90), Qt::yellow), "PNG")
                                      : cameraJpeg(QSize(320, 240), Qt::red, Qt::blue));
        Camera camera(files);
        QVERIFY(camera.open());
        for (const QString &name : names) {
            const QImage image = camera.thumbnailOf(name);
            QCOMPARE(image.size(), QSize(64, 64));
        }
        QDirIterator it(camera.fake.home(), { "pwned" }, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(!it.hasNext());
    }

    // Through the image provider, as QML asks: from another thread, answered
    // on the interface thread; a cancelled response still finishes.
    void providerAnswersAndCancels()
    {
        Camera camera({ { "IMG_1.jpg", cameraJpeg(QSize(640, 480), Qt::red, Qt::blue) },
            { "IMG_2.jpg", cameraJpeg(QSize(640, 480), Qt::red, Qt::blue) } });
        QVERIFY(camera.open());
        PhoneThumbnailProvider provider(&camera.thumbnails());
        std::unique_ptr<QQuickImageResponse> response(
            provider.requestImageResponse(camera.idOf("IMG_1.jpg"), QSize(64, 64)));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        QVERIFY(finished.wait(8000));
        std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        QCOMPARE(texture->image().size(), QSize(64, 64));

        camera.thumbnails().queue().setHeld(true);
        std::unique_ptr<QQuickImageResponse> dropped(
            provider.requestImageResponse(camera.idOf("IMG_2.jpg"), QSize(64, 64)));
        QSignalSpy droppedFinished(dropped.get(), &QQuickImageResponse::finished);
        QVERIFY(spinUntil([&] { return camera.thumbnails().queue().waiting() == 1; }));
        dropped->cancel();
        QVERIFY(droppedFinished.wait(4000));
        QCOMPARE(camera.thumbnails().queue().waiting(), 0);
    }
};

QTEST_MAIN(PhoneThumbnailsTest)
#include "tst_phone_thumbnails.moc"
