// The longest stall of the interface thread while the real main window
// scrolls a phone camera folder whose photos get their thumbnails as they
// come into view: first with nothing cached (read from the phone), then
// again with the thumbnails cached. A precise 1 ms timer on the interface
// thread notes the longest gap between its firings.
// With "plain" the same files are named .dat: the same scroll without
// thumbnails, the comparator.
//   bench_thumbnail_scroll PHOTOS [plain]
#include "app/app_setup.h"
#include "lib/bench_support.h"
#include "lib/bench_window.h"
#include "support/browser_fixture.h"
#include "support/jpeg_fixture.h"
#include "support/quick_support.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace tarnwick::bench;

namespace {

// A camera photo: a small main image with the preview cameras put in its EXIF block.
QByteArray cameraPhoto(int i)
{
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 480);
    gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 120, 120));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return jpegWithExif(encodeImage(image, "JPEG"), encodeImage(image.scaled(160, 120), "JPEG"));
}

int shownThumbnails(QQuickItem *root)
{
    int count = 0;
    if (root->objectName().startsWith(QLatin1String("thumbnail_")) && root->isVisible())
        ++count;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        count += shownThumbnails(child);
    return count;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int photos = argc > 1 ? atoi(argv[1]) : 400;
    const bool plain = argc > 2 && qstrcmp(argv[2], "plain") == 0;
    app::configureApplication();

    FakeAdb fake;
    fake.addPhone(
        { QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
    const QString storage = fake.storage(QStringLiteral("P1"));
    for (int i = 0; i < photos; ++i)
        writeFile(storage
                + QStringLiteral("/DCIM/Camera/IMG_20240612_%1.%2")
                      .arg(i, 6, 10, QLatin1Char('0'))
                      .arg(plain ? QStringLiteral("dat") : QStringLiteral("jpg")),
            cameraPhoto(i));

    BrowserFixture graph;
    QQmlApplicationEngine engine;
    auto *window = startMainWindow(engine, graph);
    if (!window)
        return 1;
    window->resize(1280, 800);
    PaneController &pane = graph.device();
    QMetaObject::invokeMethod(&pane, "open", Q_ARG(QString, QStringLiteral("/sdcard/DCIM/Camera/")));
    if (!spinUntil([&] { return !pane.loading() && pane.value().entries.size() == photos; }, 60000)) {
        std::fprintf(stderr, "the folder did not load: %s\n", qPrintable(pane.error()));
        return 1;
    }
    QQuickItem *list = findShownItem(window->contentItem(), QStringLiteral("devicePaneList"));
    if (!list)
        return 1;
    spinFor(300);

    // A steady scroll down and back up at about 3,000 pixels a second, one
    // step a frame, then a rest at the end for the last rows' thumbnails.
    StallMeter meter;
    double worst = 0;
    for (const char *round : { "from the phone", "cached" }) {
        const qreal bottom = std::max<qreal>(0, list->property("contentHeight").toReal() - list->height());
        meter.start();
        for (int direction : { 1, -1 }) {
            qreal y = direction > 0 ? 0 : bottom;
            while (direction > 0 ? y < bottom : y > 0) {
                y = std::clamp<qreal>(y + direction * 48, 0, bottom);
                list->setProperty("contentY", y);
                spinFor(16);
            }
        }
        const bool arrived = plain || spinUntil([&] { return shownThumbnails(list) >= 10; }, 20000);
        const double stall = meter.stopMs();
        if (!arrived) {
            std::fprintf(stderr, "no thumbnails appeared (%s)\n", round);
            return 1;
        }
        std::printf("scroll %s: longest stall %.1f ms, %d thumbnails shown\n", round, stall, shownThumbnails(list));
        worst = std::max(worst, stall);
    }
    std::printf("worst_ms %.1f\n", worst);
    return 0;
}
