// Drives the real main window over the fake adb into the states worth
// looking at and writes one PNG each: both panes listed, a selection, a
// running and a finished transfer, keyboard focus on a row and the
// keyboard shortcuts sheet, phone thumbnails, the missing-adb line, the make-wireless
// offer, the mirror dialog, the duplicate finder, the trash, the companion
// page and the Wi-Fi via ADB page (make wireless retrying, a QR code, a
// pairing done, adb without mDNS), the phone pane filtered and with its
// hidden files shown, and the phone searched with a result's folder opened.
// First, every page and dialog at the smallest window size (800 × 500) with
// the keyboard's focus ring on one of its controls; --pages-only stops after
// those.
//   tarnwick-screens --mode light|dark --output FOLDER [--pages-only]
#include "app/app_setup.h"
#include "features/browser/transfers/transfer_controller.h"
#include "features/settings/theme_controller.h"
#include "features/shell/message_bar.h"
#include "features/trash/trash_controller.h"
#include "features/wireless/wireless_adb_controller.h"
#include "features/wireless_client/wireless_providers.h"
#include "integration/companion_fixture.h"
#include "support/browser_fixture.h"
#include "support/jpeg_fixture.h"
#include "support/quick_support.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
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

QImage gradientPicture(QSize size, QColor from, QColor to)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 160));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(size.width() * 2 / 3, size.height() / 3), size.height() / 5, size.height() / 5);
    painter.end();
    return image;
}

// Camera photos as phones write them (an EXIF preview inside), a screenshot, a video.
void fillCamera(const QString &storage)
{
    const QList<QPair<QColor, QColor>> colours { { 0x1e88e5, 0xffcc80 }, { 0x2e7d32, 0xc5e1a5 }, { 0xd84315, 0x4a148c },
        { 0x00897b, 0xfff59d }, { 0x6a1b9a, 0xf48fb1 }, { 0x37474f, 0x90caf9 } };
    for (int i = 0; i < colours.size(); ++i) {
        const QImage photo = gradientPicture(QSize(1600, 1200), colours.at(i).first, colours.at(i).second);
        writeFile(storage + QStringLiteral("/DCIM/Camera/IMG_2026121%1_1030%1.jpg").arg(i),
            jpegWithExif(encodeImage(photo, "JPEG"), encodeImage(photo.scaled(160, 120), "JPEG")));
    }
    writeFile(storage + QStringLiteral("/DCIM/Camera/Screenshot_20261214.png"),
        encodeImage(gradientPicture(QSize(540, 1200), QColor(0xffffff), QColor(0x3949ab)), "PNG"));
    writeFile(storage + QStringLiteral("/DCIM/Camera/VID_20261213_1800.mp4"), QByteArray(900000, 'v'));
}

void fillPhone(const QString &storage)
{
    for (int i = 1; i <= 8; ++i)
        writeFile(
            storage + QStringLiteral("/DCIM/Camera/IMG_2026120%1_0930%1.jpg").arg(i), QByteArray(i * 150000, 'p'));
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
    explicit Session(const QString &adbPath, const QString &mode)
        : graph(adbPath)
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
    parser.addOption(
        { QStringLiteral("mode"), QStringLiteral("light or dark"), QStringLiteral("mode"), QStringLiteral("light") });
    parser.addOption({ QStringLiteral("output"), QStringLiteral("folder for the PNGs"), QStringLiteral("folder"),
        QStringLiteral("screenshots") });
    parser.addOption(
        { QStringLiteral("pages-only"), QStringLiteral("only the pages at 800 × 500 with keyboard focus") });
    parser.process(app);
    const QString mode = parser.value(QStringLiteral("mode"));
    const QString out = QDir(parser.value(QStringLiteral("output"))).absolutePath();
    QDir().mkpath(out);
    auto file = [&](const char *name) { return QStringLiteral("%1/%2-%3.png").arg(out, QLatin1String(name), mode); };
    bool ok = true;

    {
        // Focus is set on the item found by objectName; keys sent from here
        // are not needed to show the ring.
        FakeAdb fake;
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel_8"), QStringLiteral("HW8"), {} });
        fillPhone(fake.storage(kPhone));
        writeFile(fake.storage(kPhone) + QStringLiteral("/Documents/plans.txt"), "older plans");
        Session s(FakeAdb::executable(), mode);
        fillComputer(s.graph.home.path());
        writeFile(s.graph.home.path() + QStringLiteral("/old notes.txt"), "old");
        s.graph.settings->setKnownWifiDevices({ { { QStringLiteral("hostPort"), QStringLiteral("192.168.1.77:5555") },
            { QStringLiteral("label"), QStringLiteral("Pixel_6a") },
            { QStringLiteral("hwId"), QStringLiteral("HW6") } } });
        if (!s.open())
            return 1;
        s.window->resize(800, 500);
        s.window->requestActivate();
        s.graph.container.get<MessageBar>().removeAll();
        PaneController &computer = s.graph.computer();
        PaneController &device = s.graph.device();
        auto focusOn = [&](const QString &name) {
            spinUntil([&] { return s.item(name) != nullptr; }, 10000);
            QQuickItem *target = s.item(name);
            if (!target) {
                std::fprintf(stderr, "no %s to focus\n", qPrintable(name));
                ok = false;
                return;
            }
            target->forceActiveFocus(Qt::TabFocusReason);
        };
        auto press = [&](const QString &name) {
            spinUntil([&] { return s.item(name) != nullptr; }, 10000);
            if (QQuickItem *target = s.item(name))
                QMetaObject::invokeMethod(target, "clicked");
        };
        QQuickItem *stack = findItem(s.window->contentItem(), QStringLiteral("pageStack"));
        auto settled = [&] { spinUntil([&] { return stack && !stack->property("busy").toBool(); }, 10000); };
        auto page = [&](const QString &button, const QString &screen, const QString &focus, const char *shot) {
            press(button);
            spinUntil([&] { return s.item(screen) != nullptr; }, 10000);
            settled();
            focusOn(focus);
            ok &= s.shoot(file(shot));
        };
        auto back = [&] {
            press(QStringLiteral("backButton"));
            settled();
        };
        spinUntil(
            [&] { return !computer.loading() && !device.loading() && !computer.value().entries.isEmpty(); }, 10000);

        page(QStringLiteral("settingsButton"), QStringLiteral("settingsScreen"), QStringLiteral("swatch_Red"),
            "small-settings");
        page(QStringLiteral("devicesEntry"), QStringLiteral("devicesScreen"), QStringLiteral("reconnectButton_0"),
            "small-devices");
        back();
        back();
        page(QStringLiteral("wirelessAdbButton"), QStringLiteral("wirelessScreen"), QStringLiteral("connectButton"),
            "small-wireless");
        back();
        page(QStringLiteral("companionButton"), QStringLiteral("wirelessClientScreen"), QStringLiteral("findButton"),
            "small-companion");
        back();

        bool trashed = false;
        for (const FileEntry &entry : computer.value().entries) {
            if (entry.name == QLatin1String("old notes.txt"))
                trashed = runTask(s.graph.trashController().trash(entry));
        }
        if (!trashed)
            std::fprintf(stderr, "old notes.txt did not go to the trash\n");
        page(QStringLiteral("trashButton"), QStringLiteral("trashScreen"),
            QStringLiteral("restoreButton_old notes.txt"), "small-trash");
        back();

        QMetaObject::invokeMethod(&computer, "open", Q_ARG(QString, s.graph.home.path() + QStringLiteral("/Pictures")));
        spinUntil([&] { return !computer.loading() && computer.path().endsWith(QLatin1String("/Pictures")); }, 10000);
        page(QStringLiteral("duplicatesButton"), QStringLiteral("duplicateFinderScreen"),
            QStringLiteral("rescanButton"), "small-duplicates");
        back();

        // A rename prompt, its field holding the keyboard.
        const QString renamed = s.graph.home.path() + QStringLiteral("/Pictures/beach.png");
        QMetaObject::invokeMethod(s.item(QStringLiteral("computerPane")), "rename", Q_ARG(QVariant, renamed),
            Q_ARG(QVariant, QStringLiteral("beach.png")));
        QObject *prompt = s.window->findChild<QObject *>(QStringLiteral("computerPaneRenameDialog"));
        spinUntil([&] { return prompt && prompt->property("opened").toBool(); }, 5000);
        ok &= s.shoot(file("small-rename"));
        if (prompt)
            QMetaObject::invokeMethod(prompt, "reject");
        spinFor(300);

        // A name taken on the computer: the conflict dialog gives its safe answer the keyboard.
        QMetaObject::invokeMethod(
            &computer, "open", Q_ARG(QString, s.graph.home.path() + QStringLiteral("/Documents")));
        QMetaObject::invokeMethod(&device, "open", Q_ARG(QString, QStringLiteral("/sdcard/Documents/")));
        spinUntil(
            [&] {
                return !computer.loading() && !device.loading() && device.path() == QLatin1String("/sdcard/Documents/");
            },
            10000);
        TransferController &transfers = s.graph.container.get<TransferController>();
        for (const FileEntry &entry : device.value().entries) {
            if (entry.name == QLatin1String("plans.txt"))
                transfers.pullToComputer({ entry });
        }
        spinUntil([&] { return transfers.conflictPending(); }, 20000);
        ok &= s.shoot(file("small-conflict"));
        transfers.answerConflict(QStringLiteral("skip"), true);
        spinUntil([&] { return transfers.done(); }, 20000);
    }
    if (parser.isSet(QStringLiteral("pages-only")))
        return ok ? 0 : 1;

    {
        FakeAdb fake;
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel_8"), QStringLiteral("HW8"), {} });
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

        fake.slowTransfer(QStringLiteral("pull"), 150 * 1024);
        TransferController &transfers = s.graph.container.get<TransferController>();
        const QList<FileEntry> chosen = device.value().selectedEntries();
        transfers.transferSelection(true, false);
        device.clearSelection();
        spinUntil(
            [&] { return s.text(QStringLiteral("transferText")).startsWith(QLatin1String("Copying 2 of 2")); }, 20000);
        spinFor(1500); // speed and time left need a few samples
        ok &= s.shoot(file("transfer-running"));
        spinUntil([&] { return s.text(QStringLiteral("transferText")).startsWith(QLatin1String("Done")); }, 30000);
        ok &= s.shoot(file("transfer-done"));

        // The same photos again: their names are taken now, by copies a day
        // older (an identical copy would count as already there, with no question).
        for (const FileEntry &entry : chosen) {
            QFile copy(s.graph.home.path() + QStringLiteral("/Pictures/") + entry.name);
            if (copy.open(QIODevice::ReadWrite))
                copy.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
        }
        transfers.pullToComputer(chosen);
        spinUntil([&] { return transfers.conflictPending(); }, 20000);
        spinFor(400);
        ok &= s.shoot(file("conflict-dialog"));
        transfers.answerConflict(QStringLiteral("skip"), true);
        spinUntil([&] { return transfers.done(); }, 20000);
        ok &= s.shoot(file("transfer-skipped"));

        // The phone unplugged half-way through the next photo: adb's words,
        // and what became of the rest of the batch.
        fake.clearTransferTrouble(QStringLiteral("pull"));
        fake.cutTransfer(QStringLiteral("pull"), 50, QStringLiteral("adb: error: failed to read copy response"), false);
        transfers.pullToComputer({ photos.at(3), photos.at(4), photos.at(5) });
        spinUntil([&] { return transfers.done(); }, 30000);
        ok &= s.shoot(file("transfer-failed"));
        fake.clearTransferTrouble(QStringLiteral("pull"));

        s.graph.container.get<TransferController>().clear();
        QMetaObject::invokeMethod(s.item(QStringLiteral("mirrorButton")), "clicked");
        ok &= s.shoot(file("mirror-dialog"));
        QObject *dialog = s.window->findChild<QObject *>(QStringLiteral("mirrorChooseDialog"));
        QMetaObject::invokeMethod(dialog, "reject");
        spinFor(300);

        QMetaObject::invokeMethod(s.item(QStringLiteral("duplicatesButton")), "clicked");
        spinUntil([&] { return s.item(QStringLiteral("summaryText")) != nullptr; }, 20000);
        ok &= s.shoot(file("duplicates"));

        // The trash with items of both sides, one of another phone and one
        // that left the trash folder behind the app's back.
        QMetaObject::invokeMethod(s.item(QStringLiteral("backButton")), "clicked");
        spinUntil([&] { return s.item(QStringLiteral("duplicatesButton")) != nullptr; });
        TrashController &trash = s.graph.trashController();
        TrashService &store = *s.graph.trash;
        const QDateTime lastWeek = QDateTime::currentDateTime().addDays(-6);
        store.add(FileLocation::device, QStringLiteral("scan 2025-11-02.pdf"),
            QStringLiteral("/sdcard/Documents/scan 2025-11-02.pdf"),
            QStringLiteral("/sdcard/.AndroidTarnwickTrash/1_0__scan 2025-11-02.pdf"), false, 412000, lastWeek,
            QStringLiteral("adb:OLDTAB"));
        store.add(FileLocation::computer, QStringLiteral("draft.docx"),
            s.graph.home.path() + QStringLiteral("/Documents/draft.docx"),
            store.trashDir() + QStringLiteral("/1_1__draft.docx"), false, 18000, lastWeek.addSecs(3600));
        runTask(trash.trash(entryNamed(computer, QStringLiteral("forest.jpg"))));
        runTask(trash.trash(photos.at(4)));
        runTask(trash.trash(entryNamed(computer, QStringLiteral("broken.heic"))));
        runTask(trash.trash(photos.at(5)));
        QMetaObject::invokeMethod(s.item(QStringLiteral("trashButton")), "clicked");
        spinUntil([&] { return s.item(QStringLiteral("trashList")) != nullptr; }, 20000);
        runTask(trash.settle());
        ok &= s.shoot(file("trash"));
        QMetaObject::invokeMethod(s.item(QStringLiteral("emptyButton")), "clicked");
        ok &= s.shoot(file("trash-empty-dialog"));
    }
    {
        // By keyboard: the focused row of the phone pane, a selection made
        // with Shift+Down, and the sheet of shortcuts. Then the pane filtered
        // by "2024", and the folder's hidden files shown (the app's trash
        // folder never is).
        FakeAdb fake;
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel_8"), QStringLiteral("HW8"), {} });
        const QString storage = fake.storage(kPhone);
        fillPhone(storage);
        // Real pictures, so the filtered rows show what they are.
        const QImage summer = gradientPicture(QSize(1600, 1200), QColor(0xf9a825), QColor(0x0277bd));
        const QImage winter = gradientPicture(QSize(1600, 1200), QColor(0xeceff1), QColor(0x455a64));
        for (const char *name : { "IMG_20240612_101500.jpg", "IMG_20240704_183000.jpg", "IMG_20231231_235900.jpg" }) {
            const QImage &photo = QByteArray(name).contains("2023") ? winter : summer;
            writeFile(storage + QStringLiteral("/DCIM/Camera/") + QLatin1String(name),
                jpegWithExif(encodeImage(photo, "JPEG"), encodeImage(photo.scaled(160, 120), "JPEG")));
        }
        writeFile(storage + QStringLiteral("/DCIM/Camera/Screenshot_20240301-0912.png"),
            encodeImage(gradientPicture(QSize(540, 1200), QColor(0xffffff), QColor(0x00897b)), "PNG"));
        writeFile(storage + QStringLiteral("/DCIM/Camera/VID_20241224_190012.mp4"), QByteArray(420000, 'v'));
        writeFile(storage + QStringLiteral("/DCIM/Camera/.nomedia"), {});
        writeFile(storage + QStringLiteral("/DCIM/Camera/.pending-1718000000-IMG_20240613.jpg"), QByteArray(1200, 'p'));
        QDir().mkpath(storage + QStringLiteral("/DCIM/Camera/.thumbnails"));
        Session s(FakeAdb::executable(), mode);
        fillComputer(s.graph.home.path());
        if (!s.open())
            return 1;
        s.graph.container.get<MessageBar>().removeAll();
        PaneController &device = s.graph.device();
        QMetaObject::invokeMethod(&device, "open", Q_ARG(QString, QStringLiteral("/sdcard/DCIM/Camera/")));
        spinUntil([&] { return !device.loading() && device.path() == QLatin1String("/sdcard/DCIM/Camera/"); });
        s.window->requestActivate();
        if (QQuickItem *list = s.item(QStringLiteral("devicePaneList")))
            list->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(s.window, Qt::Key_Down);
        QTest::keyClick(s.window, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(s.window, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(s.window, Qt::Key_Down);
        ok &= s.shoot(file("keyboard-focus"));
        s.window->resize(800, 500);
        ok &= s.shoot(file("keyboard-focus-small"));
        QTest::keyClick(s.window, Qt::Key_Slash, Qt::ControlModifier);
        QObject *sheet = s.window->findChild<QObject *>(QStringLiteral("shortcutsSheet"));
        spinUntil([&] { return sheet && sheet->property("opened").toBool(); }, 5000);
        ok &= s.shoot(file("shortcuts-small"));
        s.window->resize(1280, 800);
        ok &= s.shoot(file("shortcuts"));
        QTest::keyClick(s.window, Qt::Key_Escape);
        spinFor(400); // the sheet hands the focus back once it has closed
        if (QQuickItem *crumb = s.item(QStringLiteral("devicePaneCrumb_2")))
            crumb->forceActiveFocus(Qt::TabFocusReason);
        ok &= s.shoot(file("crumb-focus"));
        s.window->resize(1280, 800);
        device.setFilter(QStringLiteral("2024"));
        ok &= s.shoot(file("filter"));
        s.window->resize(800, 500);
        ok &= s.shoot(file("filter-small"));
        s.window->resize(1280, 800);
        device.setFilter(QString());
        device.setShowHidden(true);
        // The row the filter hid gets its thumbnail once it is back in view.
        spinUntil([&] { return s.item(QStringLiteral("thumbnail_IMG_20231231_235900.jpg")) != nullptr; }, 10000);
        ok &= s.shoot(file("hidden-files"));
        device.setShowHidden(false);
    }
    {
        // "Search phone…" for "notes": the results with their folders, then
        // the folder of one opened with it selected.
        FakeAdb fake;
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel_8"), QStringLiteral("HW8"), {} });
        const QString storage = fake.storage(kPhone);
        fillPhone(storage);
        writeFile(storage + QStringLiteral("/Documents/Projects/notes.txt"), "agenda");
        writeFile(storage + QStringLiteral("/Documents/Projects/budget.ods"), QByteArray(36000, 'b'));
        writeFile(storage + QStringLiteral("/Download/lecture notes 2024.pdf"), QByteArray(1800000, 'l'));
        writeFile(storage + QStringLiteral("/Old Notes/shopping.txt"), "milk");
        Session s(FakeAdb::executable(), mode);
        fillComputer(s.graph.home.path());
        if (!s.open())
            return 1;
        s.graph.container.get<MessageBar>().removeAll();
        PaneController &device = s.graph.device();
        s.window->requestActivate();
        QMetaObject::invokeMethod(s.item(QStringLiteral("devicePaneSearchButton")), "clicked");
        QObject *panel = s.window->findChild<QObject *>(QStringLiteral("phoneSearchPanel"));
        auto inPanel = [&](const QString &name) -> QQuickItem * {
            QQuickItem *content = panel ? panel->property("contentItem").value<QQuickItem *>() : nullptr;
            return findShownItem(content, name);
        };
        spinUntil([&] { return panel && panel->property("opened").toBool(); });
        QQuickItem *field = inPanel(QStringLiteral("phoneSearchField"));
        spinUntil([&] { return field && field->hasActiveFocus(); });
        for (const char c : { 'n', 'o', 't', 'e', 's' })
            QTest::keyClick(s.window, c);
        QTest::keyClick(s.window, Qt::Key_Return);
        spinUntil(
            [&] {
                QQuickItem *count = inPanel(QStringLiteral("phoneSearchCount"));
                return count && count->property("text").toString() == QLatin1String("4 found")
                    && !inPanel(QStringLiteral("phoneSearchBusy")) && inPanel(QStringLiteral("searchResult_notes.txt"));
            },
            20000);
        ok &= s.shoot(file("phone-search"));
        QQuickItem *results = inPanel(QStringLiteral("phoneSearchResults"));
        QQuickItem *notes = inPanel(QStringLiteral("searchResult_notes.txt"));
        if (!results || !notes) {
            std::fprintf(stderr, "the search for notes found no notes.txt\n");
            return 1;
        }
        QTest::keyClick(s.window, Qt::Key_Down);
        results->setProperty("currentIndex", notes->property("index"));
        QTest::keyClick(s.window, Qt::Key_Return);
        spinUntil(
            [&] {
                return device.path() == QLatin1String("/sdcard/Documents/Projects/") && !device.loading()
                    && device.value().selected.contains(QStringLiteral("/sdcard/Documents/Projects/notes.txt"));
            },
            20000);
        ok &= s.shoot(file("phone-search-opened"));
    }
    {
        // Thumbnails of the phone's camera folder.
        FakeAdb fake;
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel_8"), QStringLiteral("HW8"), {} });
        fillCamera(fake.storage(kPhone));
        Session s(FakeAdb::executable(), mode);
        fillComputer(s.graph.home.path());
        if (!s.open())
            return 1;
        s.graph.container.get<MessageBar>().removeAll();
        PaneController &device = s.graph.device();
        QMetaObject::invokeMethod(&device, "open", Q_ARG(QString, QStringLiteral("/sdcard/DCIM/Camera/")));
        spinUntil([&] { return !device.loading() && device.path() == QLatin1String("/sdcard/DCIM/Camera/"); });
        spinUntil([&] { return s.item(QStringLiteral("thumbnail_Screenshot_20261214.png")) != nullptr; }, 20000);
        spinFor(1500);
        ok &= s.shoot(file("phone-thumbnails"));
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
        fake.addPhone({ kPhone, QStringLiteral("unauthorized"), QStringLiteral("Pixel_8"), QString(), {} });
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
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel_8"), QStringLiteral("HW8"), {} });
        fillPhone(fake.storage(kPhone));
        QMetaObject::invokeMethod(s.item(QStringLiteral("refreshDevicesButton")), "clicked");
        spinUntil([&] { return s.item(QStringLiteral("snackbarAction")) != nullptr; }, 20000);
        ok &= s.shoot(file("offer"));
    }
    {
        // The companion page: the hint, a phone's folder, a download under way.
        FakeAdb fake;
        CompanionServer phone(QStringLiteral("4821"));
        const QString home = QStringLiteral("/storage/emulated/0");
        for (const char *folder : { "DCIM", "Download", "Music", "Pictures", "Documents" })
            QDir().mkpath(phone.local(home + QLatin1Char('/') + QLatin1String(folder)));
        phone.writePhoneFile(home + QStringLiteral("/holiday video.mp4"), QByteArray(8 << 20, 'v'));
        phone.writePhoneFile(home + QStringLiteral("/notes.txt"), "notes");
        phone.writePhoneFile(home
                + QStringLiteral("/a rather long file name that will not fit on one line of the "
                                 "listing however wide the window is.pdf"),
            "pdf");
        if (!phone.start())
            return 1;
        Session s(FakeAdb::executable(), mode);
        if (!s.open())
            return 1;
        QMetaObject::invokeMethod(s.item(QStringLiteral("companionButton")), "clicked");
        spinUntil([&] { return s.item(QStringLiteral("hintText")) != nullptr; }, 10000);
        // The page slides in: shoot once it has arrived.
        QQuickItem *stack = findItem(s.window->contentItem(), QStringLiteral("pageStack"));
        spinUntil([&] { return stack && !stack->property("busy").toBool(); }, 10000);
        ok &= s.shoot(file("companion-hint"));

        WirelessConnectionController &link = s.graph.container.get<WirelessConnectionController>();
        link.connect(QStringLiteral("127.0.0.1:%1").arg(phone.port()), QStringLiteral("4821"));
        spinUntil([&] { return link.value().connected && !link.value().busy; }, 10000);
        ok &= s.shoot(file("companion-connected"));

        phone.setSwitch(QStringLiteral("stall-download"), QByteArray::number(3 << 20));
        FileEntry video;
        for (const FileEntry &entry : link.value().entries) {
            if (entry.name == QLatin1String("holiday video.mp4"))
                video = entry;
        }
        link.download(video);
        spinUntil([&] { return link.value().progress > 0.3; }, 10000);
        ok &= s.shoot(file("companion-download"));
        phone.clearSwitch(QStringLiteral("stall-download"));
        link.disconnect();

        // The same phone in the main window: an upload under way in the transfer bar.
        const QString host = QStringLiteral("127.0.0.1:%1").arg(phone.port());
        link.connect(host, QStringLiteral("4821"));
        spinUntil([&] { return link.value().connected && !link.value().busy; }, 10000);
        QMetaObject::invokeMethod(s.item(QStringLiteral("backButton")), "clicked");
        spinUntil([&] { return s.item(QStringLiteral("companionButton")) != nullptr; });
        spinUntil([&] { return stack && !stack->property("busy").toBool(); }, 10000);
        const QString movies = s.graph.home.path() + QStringLiteral("/Movies");
        writeFile(movies + QStringLiteral("/holiday.mov"), QByteArray(24 << 20, 'm'));
        runTask(s.graph.computer().navigate(movies));
        s.graph.container.get<SelectedDeviceId>().choose(QStringLiteral("wifi:") + host);
        spinUntil([&] { return s.graph.device().path().startsWith(home) && !s.graph.device().loading(); }, 10000);
        phone.setSwitch(QStringLiteral("hold-upload"), QByteArray::number(9 << 20));
        TransferController &transfers = s.graph.container.get<TransferController>();
        transfers.pushToDevice({ entryNamed(s.graph.computer(), QStringLiteral("holiday.mov")) });
        spinUntil([&] { return transfers.value() && transfers.value()->bytesDone > 0; }, 10000);
        spinFor(1500); // speed and time left need a few samples
        ok &= s.shoot(file("companion-transfer"));
        transfers.cancel();
        spinUntil([&] { return transfers.done(); }, 10000);
        transfers.clear();
        link.disconnect();
    }
    {
        // The Wi-Fi via ADB page: a USB phone to make wireless, a phone ready
        // to connect, then pairing by QR code with a phone that scans it.
        FakeAdb fake;
        const QString usb
            = fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel_8"), QStringLiteral("HW8"), {} });
        writeFile(usb + QStringLiteral("/ip_addr_wlan0"), "    inet 127.0.0.23/8 scope global wlan0\n");
        const QString net = fake.addPhone({ QStringLiteral("127.0.0.23:5555"), QStringLiteral("device"),
            QStringLiteral("Pixel_8"), QStringLiteral("HW8"), {} });
        writeFile(net + QStringLiteral("/disconnected"), {});
        writeFile(net + QStringLiteral("/refuse_connects"), "2");
        const QString tablet = fake.addPhone({ QStringLiteral("127.0.0.44:41235"), QStringLiteral("device"),
            QStringLiteral("Galaxy_Tab_S9"), QStringLiteral("HW44"), {} });
        writeFile(tablet + QStringLiteral("/disconnected"), {});
        const QString ready = QStringLiteral("adb-R5CW30XYZ-Kq3n7B\t_adb-tls-connect._tcp\t127.0.0.44:41235\n");
        writeFile(fake.home() + QStringLiteral("/mdns_services"), ready.toUtf8());
        Session s(FakeAdb::executable(), mode);
        fillComputer(s.graph.home.path());
        if (!s.open())
            return 1;
        s.graph.container.get<MessageBar>().removeAll();
        QMetaObject::invokeMethod(s.item(QStringLiteral("wirelessAdbButton")), "clicked");
        spinUntil([&] { return s.item(QStringLiteral("connectReady:127.0.0.44:41235")) != nullptr; }, 20000);
        ok &= s.shoot(file("wireless"));

        auto *page = s.item(QStringLiteral("wirelessScreen"));
        auto *controller = page ? page->findChild<WirelessAdbController *>() : nullptr;
        if (!controller)
            return 1;
        controller->makeWireless();
        spinUntil([&] { return controller->step().contains(QLatin1String("attempt 2")); }, 20000);
        ok &= s.shoot(file("wireless-retrying"));
        spinUntil([&] { return controller->hasResult(); }, 20000);
        ok &= s.shoot(file("wireless-made"));

        controller->showQrCode();
        spinUntil([&] { return s.item(QStringLiteral("qrCode")) != nullptr; }, 5000);
        ok &= s.shoot(file("wireless-qr"));
        // What the phone does once it has scanned the code.
        const QString phone = fake.addPhone({ QStringLiteral("127.0.0.51:40417"), QStringLiteral("device"),
            QStringLiteral("Pixel_9_Pro"), QStringLiteral("HW51"), {} });
        writeFile(phone + QStringLiteral("/disconnected"), {});
        writeFile(phone + QStringLiteral("/pairing"), ("127.0.0.51:37099 " + controller->qrPassword()).toUtf8());
        writeFile(fake.home() + QStringLiteral("/mdns_services"),
            (ready + controller->qrServiceName() + QStringLiteral("\t_adb-tls-pairing._tcp\t127.0.0.51:37099\n")
                + QStringLiteral("adb-HW51-p9Xz2Q\t_adb-tls-connect._tcp\t127.0.0.51:40417\n"))
                .toUtf8());
        spinUntil([&] { return !controller->qrActive() && controller->hasResult() && !controller->busy(); }, 20000);
        ok &= s.shoot(file("wireless-paired"));
    }
    {
        // An adb from before mDNS: the QR section says so.
        FakeAdb fake;
        fake.fail(QStringLiteral("mdns"), 1, QStringLiteral("adb: unknown command mdns\n"));
        Session s(FakeAdb::executable(), mode);
        fillComputer(s.graph.home.path());
        if (!s.open())
            return 1;
        QMetaObject::invokeMethod(s.item(QStringLiteral("wirelessAdbButton")), "clicked");
        spinUntil([&] { return s.item(QStringLiteral("mdnsMessage")) != nullptr; }, 20000);
        ok &= s.shoot(file("wireless-no-mdns"));
    }
    {
        // The settings page after a wrong path was saved, then the devices
        // page with a USB phone, a Wi-Fi phone and a saved one out of reach.
        FakeAdb fake;
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel_8"), QStringLiteral("HW8"), {} });
        fake.addPhone(
            { QStringLiteral("R3CT40XYZ"), QStringLiteral("unauthorized"), QStringLiteral("R3CT40XYZ"), {}, {} });
        fake.addPhone({ QStringLiteral("192.168.1.42:5555"), QStringLiteral("device"), QStringLiteral("Galaxy_Tab_S9"),
            QStringLiteral("HW9"), {} });
        Session s(FakeAdb::executable(), mode);
        s.graph.settings->setKnownWifiDevices({ { { QStringLiteral("hostPort"), QStringLiteral("192.168.1.77:5555") },
            { QStringLiteral("label"), QStringLiteral("Pixel_6a") },
            { QStringLiteral("hwId"), QStringLiteral("HW6") } } });
        spinFor(200);
        if (!s.open())
            return 1;
        s.graph.container.get<MessageBar>().removeAll();
        QMetaObject::invokeMethod(s.item(QStringLiteral("settingsButton")), "clicked");
        spinUntil([&] { return s.item(QStringLiteral("settingsScreen")) != nullptr; });
        QQuickItem *field = s.item(QStringLiteral("pathField"));
        field->setProperty("text", QStringLiteral("/usr/local/share/adb"));
        QMetaObject::invokeMethod(field, "textEdited");
        QMetaObject::invokeMethod(s.item(QStringLiteral("savePathButton")), "clicked");
        spinUntil([&] { return s.text(QStringLiteral("settingsMessage")).contains(QLatin1String("will not work")); });
        ok &= s.shoot(file("settings"));

        field->setProperty("text", FakeAdb::executable());
        QMetaObject::invokeMethod(field, "textEdited");
        QMetaObject::invokeMethod(s.item(QStringLiteral("savePathButton")), "clicked");
        spinUntil(
            [&] { return s.text(QStringLiteral("settingsMessage")) == QLatin1String("Saved. adb path updated."); });
        QMetaObject::invokeMethod(s.item(QStringLiteral("devicesEntry")), "clicked");
        spinUntil([&] { return s.item(QStringLiteral("savedTile_0")) != nullptr; }, 10000);
        ok &= s.shoot(file("devices"));
    }
    return ok ? 0 : 1;
}
