#include "features/browser/thumbnails/thumbnail_provider.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

using namespace tarnwick;

namespace {

QString writeImage(const QString &path, QSize size, QColor colour, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, format) ? path : QString();
}

} // namespace

class ThumbnailTest : public QObject {
    Q_OBJECT

private slots:
    void squareRoundedAndSmall_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("wide png") << QSize(300, 200) << QByteArray("PNG");
        QTest::newRow("tall jpeg") << QSize(120, 900) << QByteArray("JPEG");
        QTest::newRow("smaller than the thumbnail") << QSize(20, 10) << QByteArray("PNG");
    }

    void squareRoundedAndSmall()
    {
        QFETCH(QSize, size);
        QFETCH(QByteArray, format);
        QTemporaryDir dir;
        const QString path
            = writeImage(dir.filePath("picture." + format.toLower()), size, QColor(200, 30, 30), format.constData());
        QVERIFY(!path.isEmpty());
        const QImage thumb = makeThumbnail(path, 64);
        QCOMPARE(thumb.size(), QSize(64, 64));
        // The corners are cut round, the middle is the picture.
        QCOMPARE(qAlpha(thumb.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(thumb.pixel(63, 63)), 0);
        const QColor middle = thumb.pixelColor(32, 32);
        QCOMPARE(middle.alpha(), 255);
        QVERIFY2(middle.red() > 180 && middle.green() < 60, qPrintable(middle.name()));
    }

    void undecodableFilesGiveNothing()
    {
        QTemporaryDir dir;
        const QString fake = dir.filePath("holiday.heic");
        QFile file(fake);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
        file.close();
        QVERIFY(makeThumbnail(fake, 64).isNull());
        QVERIFY(makeThumbnail(dir.filePath("missing.png"), 64).isNull());
    }

    // The view asks with the path percent-encoded; names with '%', '#' or
    // spaces must reach the right file, and a failure is a 1x1 placeholder.
    void providerDecodesOnAWorker()
    {
        QTemporaryDir dir;
        const QString path = writeImage(dir.filePath("100% #1 sun.png"), QSize(80, 80), Qt::blue, "PNG");
        QVERIFY(!path.isEmpty());
        ThumbnailProvider provider;
        for (const auto &[file, edge] : { std::pair { path, 48 }, std::pair { dir.filePath("gone.png"), 1 } }) {
            const QString id = QString::fromLatin1(QUrl::toPercentEncoding(file, "/"));
            std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, QSize(48, 48)));
            QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
            std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
            QVERIFY(factory);
            QCOMPARE(factory->image().size(), QSize(edge, edge));
        }
    }
};

QTEST_MAIN(ThumbnailTest)
#include "tst_thumbnail.moc"
