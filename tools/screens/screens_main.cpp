// Drives the real main window over the fake adb into the states worth
// looking at and writes one PNG each: both panes listed, a selection, a
// running and a finished transfer, the missing-adb line, the make-wireless
// offer, the mirror dialog and the duplicate finder.
//   tarnwick-screens --mode light|dark --output FOLDER
#include "app/app_setup.h"
#include "features/browser/transfer_controller.h"
#include "features/settings/theme_controller.h"
#include "features/shell/message_bar.h"
#include "support/browser_fixture.h"
#include "support/quick_support.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPhone = QStringLiteral("R58M20ABCD");

void writePicture(const QString &path, QColor from, QColor to)
{
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 480);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 160));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(420, 160), 90, 90);
    painter.end();
    QDir().mkpath(QFileInfo(path).path());
    image.save(path);
}

void fillPhone(const QString &storage)
{
    for (int i = 1; i <= 8; ++i)
        writeFile(storage + QStringLiteral("/DCIM/Camera/IMG_2026120%1_0930%1.jpg").arg(i), QByteArray(i * 150000, 'p'));
    writeFile(storage + QStringLiteral("/Documents/meeting notes.txt"), "minutes");
    writeFile(storage + QStringLiteral("/Documents/Work/2026/Reports/Q4/annual report.pdf"), QByteArray(2400000, 'r'));
    writeFile(storage + QStringLiteral("/Download/app-release.apk"), QByteArray(800000, 'a'));
    writeFile(storage + QStringLiteral("/Music/Playlists/road trip.m3u"), "list");
    QDir().mkpath(storage + QStringLiteral("/Android"));
    QDir().mkpath(storage + QStringLiteral("/Movies"));
}

void fillComputer(const QString &home)
{
    writeFile(home + QStringLiteral("/Documents/plans.txt"), "holiday plans");
    writePicture(home + QStringLiteral("/Pictures/beach.png"), QColor(0x1e88e5), QColor(0xffcc80));
    writePicture(home + QStringLiteral("/Pictures/forest.jpg"), QColor(0x2e7d32), QColor(0xc5e1a5));
    writePicture(home + QStringLiteral("/Pictures/sunset.jpg"), QColor(0xd84315), QColor(0x4a148c));
    writePicture(home + QStringLiteral("/Pictures/copy of sunset.jpg"), QColor(0xd84315), QColor(0x4a148c));
    writeFile(home + QStringLiteral("/Pictures/broken.heic"), "not really an image");
    QDir().mkpath(home + QStringLiteral("/Music"));
    QDir().mkpath(home + QStringLiteral("/Desktop"));
}

struct Session {
    explicit Session(const QString &adbPath, const QString &mode) : graph(adbPath)
    {
        graph.container.get<ThemeController>().setMode(mode);
        app::prepareEngine(engine, graph.container);
    }
    bool open()
    {
        engine.load(app::mainQmlUrl());
        if (engine.rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        window->resize(1280, 800);
        return graph.settle(20000);
    }
    QQuickItem *item(const QString &name) const { return findShownItem(window->contentItem(), name); }
    QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    bool shoot(const QString &file)
    {
        spinFor(450); // theme animation, thumbnails, dialogs' enter transitions
        const QImage image = window->grabWindow();
        const bool ok = !image.isNull() && image.save(file);
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
        return ok;
    }

    BrowserFixture graph;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    app::configureApplication();
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("mode"), QStringLiteral("light or dark"), QStringLiteral("mode"),
                      QStringLiteral("light")});
    parser.addOption({QStringLiteral("output"), QStringLiteral("folder for the PNGs"), QStringLiteral("folder"),
                      QStringLiteral("screenshots")});
    parser.process(app);
    const QString mode = parser.value(QStringLiteral("mode"));
    const QString out = QDir(parser.value(QStringLiteral("output"))).absolutePath();
    QDir().mkpath(out);
    auto file = [&](const char *name) { return QStringLiteral("%1/%2-%3.png").arg(out, QLatin1String(name), mode); };
    bool ok = true;

    {
        FakeAdb fake;
        fake.addPhone({kPhone, QStringLiteral("device"), QStringLiteral("Pixel_8"), QStringLiteral("HW8"), {}});
        fillPhone(fake.storage(kPhone));
        Session s(FakeAdb::executable(), mode);
        fillComputer(s.graph.home.path());
        if (!s.open())
            return 1;
        PaneController &computer = s.graph.computer();
        PaneController &device = s.graph.device();
        s.graph.container.get<MessageBar>().removeAll();
        QMetaObject::invokeMethod(&computer, "open", Q_ARG(QString, s.graph.home.path() + QStringLiteral("/Pictures")));
        spinUntil([&] { return !computer.loading() && computer.path().endsWith(QLatin1String("/Pictures")); });
        ok &= s.shoot(file("main"));
        s.window->resize(800, 500);
        ok &= s.shoot(file("main-small"));
        s.window->resize(1280, 800);

        QMetaObject::invokeMethod(&device, "open", Q_ARG(QString, QStringLiteral("/sdcard/DCIM/Camera/")));
        spinUntil([&] { return !device.loading() && device.path() == QLatin1String("/sdcard/DCIM/Camera/"); });
        const QList<FileEntry> photos = device.value().entries;
        if (photos.size() < 3) {
            std::fprintf(stderr, "the phone folder did not list (%s: %s)\n", qPrintable(device.path()),
                         qPrintable(device.error()));
            return 1;
        }
        device.toggleSelect(photos.at(1).path);
        device.toggleSelect(photos.at(2).path);
        ok &= s.shoot(file("selection"));
        s.window->resize(800, 500);
        ok &= s.shoot(file("selection-small"));
        s.window->resize(1280, 800);

        fake.slowTransfer(QStringLiteral("pull"), 600 * 1024);
        s.graph.container.get<TransferController>().transferSelection(true, false);
        device.clearSelection();
        spinUntil([&] { return s.text(QStringLiteral("transferText")).startsWith(QLatin1String("Copying (2/2)")); }, 20000);
        ok &= s.shoot(file("transfer-running"));
        spinUntil([&] { return s.text(QStringLiteral("transferText")).startsWith(QLatin1String("Done")); }, 30000);
        ok &= s.shoot(file("transfer-done"));

        s.graph.container.get<TransferController>().clear();
        QMetaObject::invokeMethod(s.item(QStringLiteral("mirrorButton")), "clicked");
        ok &= s.shoot(file("mirror-dialog"));
        QObject *dialog = s.window->findChild<QObject *>(QStringLiteral("mirrorChooseDialog"));
        QMetaObject::invokeMethod(dialog, "reject");
        spinFor(300);

        QMetaObject::invokeMethod(s.item(QStringLiteral("duplicatesButton")), "clicked");
        spinUntil([&] { return s.item(QStringLiteral("summaryText")) != nullptr; }, 20000);
        ok &= s.shoot(file("duplicates"));
    }
    {
        // No adb anywhere: the device row says what to do.
        Session s(QStringLiteral("/nonexistent/adb"), mode);
        if (!s.open())
            return 1;
        ok &= s.shoot(file("missing-adb"));
    }
    {
        // No phone yet, then one that waits for debugging to be allowed.
        FakeAdb fake;
        Session s(FakeAdb::executable(), mode);
        fillComputer(s.graph.home.path());
        if (!s.open())
            return 1;
        ok &= s.shoot(file("no-phone"));
        s.window->resize(800, 500);
        ok &= s.shoot(file("no-phone-small"));
        s.window->resize(1280, 800);
        fake.addPhone({kPhone, QStringLiteral("unauthorized"), QStringLiteral("Pixel_8"), QString(), {}});
        QMetaObject::invokeMethod(s.item(QStringLiteral("refreshDevicesButton")), "clicked");
        spinUntil([&] { return s.text(QStringLiteral("devicePaneStandbyTitle")) == kPhone; }, 20000);
        ok &= s.shoot(file("unauthorized"));
    }
    {
        FakeAdb fake;
        Session s(FakeAdb::executable(), mode);
        fillComputer(s.graph.home.path());
        if (!s.open())
            return 1;
        fake.addPhone({kPhone, QStringLiteral("device"), QStringLiteral("Pixel_8"), QStringLiteral("HW8"), {}});
        fillPhone(fake.storage(kPhone));
        QMetaObject::invokeMethod(s.item(QStringLiteral("refreshDevicesButton")), "clicked");
        spinUntil([&] { return s.item(QStringLiteral("snackbarAction")) != nullptr; }, 20000);
        ok &= s.shoot(file("offer"));
    }
    return ok ? 0 : 1;
}
