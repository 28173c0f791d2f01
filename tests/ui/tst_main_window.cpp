#include "app/app_setup.h"
#include "core/models/path_text.h"
#include "features/browser/browser_screen_model.h"
#include "features/shell/message_bar.h"
#include "support/jpeg_fixture.h"
#include "support/window_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDirIterator>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPhone = QStringLiteral("P1");

QByteArray pattern(qsizetype size, char seed)
{
    QByteArray bytes(size, seed);
    for (qsizetype i = 0; i < size; i += 997)
        bytes[i] = char(seed + i % 113);
    return bytes;
}

QStringList filesUnder(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QFileInfo(it.next()).fileName();
    names.sort();
    return names;
}

} // namespace

// The real main window over the fake adb: driven through objectNames and the
// accessibility actions a screen reader would use.
class MainWindowTest : public QObject {
    Q_OBJECT

    struct Window : OwnFakeAdb, WindowFixture {
        explicit Window(bool withPhone = true, const QString &prefsFile = {})
            : WindowFixture(FakeAdb::executable(), prefsFile)
        {
            if (withPhone)
                fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
            // These clicks come faster than any hand, and none is meant as a
            // double-click (one test sets the interval for its own).
            QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
        }
        ~Window() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(doubleClickMs); }

        bool open() { return load() && graph.settle(); }

        bool openComputerFolder(const QString &name)
        {
            return click("entry_" + name)
                && spinUntil([&] { return computer().path().endsWith("/" + name) && !computer().loading(); });
        }
        // A colour of the window's scheme as QML sees it.
        QColor themeColor(const QString &role)
        {
            QQmlComponent component(&engine);
            component.setData("import QtQml\nimport Tarnwick.Ui\nimport QtQuick\nQtObject { property color c: Theme."
                    + role.toUtf8() + " }\n",
                QUrl(QStringLiteral("qrc:/test/ThemeProbe.qml")));
            std::unique_ptr<QObject> probe(component.create());
            return probe ? probe->property("c").value<QColor>() : QColor();
        }
        // Answers a prompt dialog as a person would: types, then confirms.
        bool answer(const QString &dialog, const QString &text)
        {
            if (!spinUntil([&] { return popupOpen(dialog); }))
                return false;
            QQuickItem *field = inPopup(dialog, "promptField");
            if (!field)
                return false;
            field->setProperty("text", text);
            return pressItem(inPopup(dialog, "confirmButton"));
        }
        PaneController &device() { return graph.device(); }
        PaneController &computer() { return graph.computer(); }
        QString phone(const QString &relative) const { return fake.storage(kPhone) + QLatin1Char('/') + relative; }
        QString computerFolder() const { return graph.home.path(); }

        const int doubleClickMs = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    };

    // An item of the pane's sort menu, by objectName.
    static QQuickItem *menuItem(Window &w, const QString &name)
    {
        QObject *menu = w.window->findChild<QObject *>("devicePaneSortMenu");
        for (int i = 0; menu && i < menu->property("count").toInt(); ++i) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
            if (item && item->objectName() == name)
                return item;
        }
        return nullptr;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void copyTwoFilesFromThePhoneThenMoveOne()
    {
        Window w;
        const QByteArray a = pattern(300 * 1024, 'a');
        const QByteArray b = pattern(200 * 1024, 'b');
        const QByteArray c = pattern(1000, 'c');
        writeFile(w.phone("DCIM/a.jpg"), a);
        writeFile(w.phone("DCIM/b.txt"), b);
        writeFile(w.phone("DCIM/c.txt"), c);
        // Slow enough to see each step of the batch.
        w.fake.slowTransfer(QStringLiteral("pull"), 400 * 1024);
        QVERIFY(w.open());

        // The chooser offers the phone; choosing it keeps the device pane on it.
        QVERIFY(w.shown("deviceChooser"));
        QVERIFY(QMetaObject::invokeMethod(w.item("deviceChooser"), "activated", Q_ARG(int, 0)));
        QVERIFY(w.item("deviceChooser")->property("displayText").toString().startsWith("Pixel"));

        QVERIFY(w.click("entry_DCIM"));
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/DCIM/" && !w.device().loading(); }));
        QVERIFY(!w.shown("devicePaneSelectionBar"));
        QVERIFY(w.click("entry_a.jpg"));
        QVERIFY(w.click("entry_b.txt"));
        QVERIFY(w.waitText("devicePaneSelectedCount", "2 selected"));
        QCOMPARE(w.item("devicePaneCopySelected")->property("toolTip").toString(), QStringLiteral("Copy to computer"));

        QVERIFY(w.press("devicePaneCopySelected"));
        QVERIFY(spinUntil([&] { return w.text("transferText").startsWith("Copying 1 of 2: a.jpg  "); }));
        // Every copy and move control of both panes waits for the batch; the selection was cleared.
        QVERIFY(!w.shown("devicePaneSelectionBar"));
        QVERIFY(!w.enabled("copy_c.txt"));
        QVERIFY(spinUntil([&] { return w.text("transferText").startsWith("Copying 2 of 2: b.txt  "); }));
        QVERIFY(!w.shown("transferClose"));
        QVERIFY(w.waitText("transferText", "Done — 2 verified ✓"));
        QVERIFY(w.enabled("copy_c.txt"));
        QVERIFY(w.shown("transferClose"));
        QCOMPARE(readFile(w.computerFolder() + "/a.jpg"), a);
        QCOMPARE(readFile(w.computerFolder() + "/b.txt"), b);
        QVERIFY(w.press("transferClose"));
        QVERIFY(spinUntil([&] { return !w.shown("transferBar"); }));

        // A move: copied, checked, then the phone's item goes to the phone's trash folder.
        QVERIFY(w.click("entry_c.txt"));
        QVERIFY(w.waitText("devicePaneSelectedCount", "1 selected"));
        QVERIFY(w.press("devicePaneMoveSelected"));
        QVERIFY(w.waitText("transferText", "Done — 1 verified ✓ · contents checked by SHA-256"));
        QCOMPARE(readFile(w.computerFolder() + "/c.txt"), c);
        QVERIFY(!QFile::exists(w.phone("DCIM/c.txt")));
        const QStringList trashed = filesUnder(w.phone(".AndroidTarnwickTrash"));
        QCOMPARE(trashed.size(), 1);
        QVERIFY2(trashed.first().endsWith("__c.txt"), qPrintable(trashed.first()));
        QVERIFY(spinUntil([&] { return !entryNames(w.device()).contains("c.txt"); }));
        QVERIFY(spinUntil([&] { return !findShownItem(w.item("devicePaneList"), "entry_c.txt"); }));
        QVERIFY(findShownItem(w.item("computerPaneList"), "entry_c.txt"));
    }

    // The question about a taken name is answered without a mouse: the safe
    // choice has the keyboard, Space takes it.
    void aConflictIsAnsweredByKeyboard()
    {
        Window w;
        writeFile(w.phone("a.jpg"), "the phone's");
        writeFile(w.computerFolder() + "/a.jpg", "the computer's");
        QVERIFY(w.open());
        QVERIFY(w.press("copy_a.jpg"));
        QVERIFY(spinUntil([&] { return w.popupOpen("conflictDialog"); }));
        QCOMPARE(w.window->findChild<QObject *>("conflictDialog")->property("title").toString(),
            QStringLiteral("Name already taken"));
        QVERIFY(w.inPopup("conflictDialog", "confirmButton")); // Replace is offered
        QVERIFY(spinUntil([&] { return w.inPopup("conflictDialog", "alternativeButton")->hasActiveFocus(); }));
        QTest::keyClick(w.window, Qt::Key_Space);
        QVERIFY(w.waitText("transferText", "Done — 1 verified ✓"));
        QVERIFY(!w.popupOpen("conflictDialog"));
        QCOMPARE(readFile(w.computerFolder() + "/a.jpg"), QByteArray("the computer's"));
        // The computer pane's row was pressed: the phone keeps its file and gets the other beside it.
        QCOMPARE(readFile(w.phone("a.jpg")), QByteArray("the phone's"));
        QCOMPARE(readFile(w.phone("a (1).jpg")), QByteArray("the computer's"));
    }

    // Both items of the question show their size, time and, being images, a
    // thumbnail; the newer and the larger one is marked, so Replace is a decision.
    void aConflictShowsWhatIsAtStake()
    {
        Window w;
        const QByteArray phoneJpeg = encodeImage(solidImage({ 40, 30 }, Qt::blue), "JPEG");
        const QByteArray computerJpeg = encodeImage(solidImage({ 400, 300 }, Qt::red), "JPEG", 100);
        QVERIFY(computerJpeg.size() > phoneJpeg.size());
        writeFile(w.phone("a.jpg"), phoneJpeg);
        writeFile(w.computerFolder() + "/a.jpg", computerJpeg);
        const QDateTime older(QDate(2025, 1, 2), QTime(9, 30));
        const QDateTime newer(QDate(2026, 3, 4), QTime(17, 45));
        for (const auto &[path, time] :
            { std::pair { w.phone("a.jpg"), older }, std::pair { w.computerFolder() + "/a.jpg", newer } }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        }
        QVERIFY(w.open());
        QVERIFY(w.press("copy_a.jpg")); // the computer's row: towards the phone
        QVERIFY(spinUntil([&] { return w.popupOpen("conflictDialog"); }));

        struct Side {
            const char *name;
            qint64 size;
            QDateTime time;
            bool marked;
        };
        for (const Side &side : { Side { "conflictIncoming", computerJpeg.size(), newer, true },
                 Side { "conflictExisting", phoneJpeg.size(), older, false } }) {
            const QString name = QString::fromLatin1(side.name);
            QQuickItem *size = w.inPopup("conflictDialog", name + "Size");
            QQuickItem *modified = w.inPopup("conflictDialog", name + "Modified");
            QVERIFY2(size && modified, side.name);
            QCOMPARE(size->property("text").toString(), humanSize(side.size));
            QCOMPARE(modified->property("text").toString(), QStringLiteral("Modified ") + listTime(side.time));
            QCOMPARE(bool(w.inPopup("conflictDialog", name + "Mark_newer")), side.marked);
            QCOMPARE(bool(w.inPopup("conflictDialog", name + "Mark_larger")), side.marked);
            QVERIFY2(spinUntil([&] { return w.inPopup("conflictDialog", name + "Thumbnail"); }, 10000), side.name);
        }
        // What a screen reader hears of the new item.
        QAccessibleInterface *incoming
            = QAccessible::queryAccessibleInterface(w.inPopup("conflictDialog", "conflictIncoming"));
        QVERIFY(incoming);
        QVERIFY2(incoming->text(QAccessible::Name).contains(QStringLiteral("newer, larger")),
            qPrintable(incoming->text(QAccessible::Name)));

        QTest::keyClick(w.window, Qt::Key_Escape); // Skip
        QVERIFY(w.waitText("transferText", "Done — 1 skipped"));
        QCOMPARE(readFile(w.phone("a.jpg")), phoneJpeg);
    }

    void aFailedTransferIsShownUntilClosed()
    {
        Window w;
        writeFile(w.phone("big.bin"), pattern(400 * 1024, 'x'));
        w.fake.cutTransfer(QStringLiteral("pull"), 50);
        QVERIFY(w.open());
        QVERIFY(w.press("copy_big.bin"));
        QVERIFY(spinUntil([&] { return w.text("transferText").startsWith("Failed: "); }, 20000));
        QCOMPARE(w.item("transferText")->property("color").value<QColor>(), w.themeColor("error"));
        QVERIFY(w.enabled("copy_big.bin"));
        QVERIFY(!QFile::exists(w.computerFolder() + "/big.bin"));
        QVERIFY(w.press("transferClose"));
        QVERIFY(spinUntil([&] { return !w.shown("transferBar"); }));
    }

    void offersWirelessOnlyForNewUsbPhones()
    {
        Window w(false);
        QVERIFY(w.open());
        QCOMPARE(w.text("deviceHint"), QStringLiteral("No devices — connect by USB, or use Wi-Fi Connect (no cable)"));
        MessageBar &bar = w.graph.container.get<MessageBar>();

        // A phone reached over the network and one with the companion app get no offer.
        w.fake.addPhone({ QStringLiteral("127.0.0.1:5555"), QStringLiteral("device"), QStringLiteral("Tablet"),
            QStringLiteral("H2"), {} });
        w.fake.addPhone({ QStringLiteral("P3"), QStringLiteral("device"), QStringLiteral("Fold"), QStringLiteral("H3"),
            { QStringLiteral("app.tarnwick.companion") } });
        QVERIFY(w.press("refreshDevicesButton"));
        QVERIFY(spinUntil([&] { return w.shown("deviceChooser"); }));
        QVERIFY(w.graph.settle());
        spinFor(300);
        QVERIFY(!w.shown("snackbar"));
        QVERIFY(bar.texts().isEmpty());

        // A newly plugged USB phone without the app: offered once, with the action.
        w.fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        QVERIFY(w.press("refreshDevicesButton"));
        QVERIFY(w.waitText("snackbarText", "Pixel connected over USB"));
        QCOMPARE(w.text("snackbarAction"), QStringLiteral("Make wireless"));
        QCOMPARE(bar.texts(), QStringList { QStringLiteral("Pixel connected over USB") });
        // Refreshing again is no new arrival.
        QVERIFY(w.press("refreshDevicesButton"));
        QVERIFY(w.graph.settle());
        spinFor(300);
        QCOMPARE(bar.texts(), QStringList { QStringLiteral("Pixel connected over USB") });
    }

    void mirrorsTheComputerFolderOntoThePhone()
    {
        Window w;
        const QString work = w.computerFolder() + "/Work";
        writeFile(work + "/notes.txt", "new on the computer");
        writeFile(w.phone("same.txt"), "same");
        writeFile(work + "/same.txt", "same");
        QFile same(work + "/same.txt");
        QVERIFY(same.open(QIODevice::ReadWrite));
        QVERIFY(same.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
        same.close();
        QVERIFY(w.open());
        QVERIFY(w.openComputerFolder("Work"));
        QVERIFY(spinUntil([&] { return w.shown("entry_notes.txt"); }));

        QVERIFY(w.press("mirrorButton"));
        QVERIFY(spinUntil([&] { return w.popupOpen("mirrorChooseDialog"); }));
        QCOMPARE(w.inPopup("mirrorChooseDialog", "alternativeButton")->property("text").toString(),
            QStringLiteral("Phone → Computer"));
        QVERIFY(w.pressItem(w.inPopup("mirrorChooseDialog", "confirmButton")));
        QVERIFY(spinUntil([&] { return w.popupOpen("mirrorConfirmDialog"); }));
        QCOMPARE(w.window->findChild<QObject *>("mirrorConfirmDialog")->property("message").toString(),
            QStringLiteral("Copy 1 new, replace 0 older into:\n/sdcard/ ?\n\nNew: notes.txt"));
        QVERIFY(w.pressItem(w.inPopup("mirrorConfirmDialog", "confirmButton")));
        QVERIFY(w.waitText("transferText", "Done — 1 verified ✓"));
        QCOMPARE(readFile(w.phone("notes.txt")), QByteArray("new on the computer"));
        // A copy, not a move.
        QVERIFY(QFile::exists(work + "/notes.txt"));

        // The other way round the phone's same.txt is newer; cancelling copies nothing.
        QVERIFY(spinUntil([&] { return !w.popupOpen("mirrorConfirmDialog"); }));
        QVERIFY(w.press("mirrorButton"));
        QVERIFY(spinUntil([&] { return w.popupOpen("mirrorChooseDialog"); }));
        QVERIFY(w.pressItem(w.inPopup("mirrorChooseDialog", "alternativeButton")));
        QVERIFY(spinUntil([&] { return w.popupOpen("mirrorConfirmDialog"); }));
        QCOMPARE(w.window->findChild<QObject *>("mirrorConfirmDialog")->property("message").toString(),
            QStringLiteral("Copy 0 new, replace 1 older into:\n%1 ?\n\n"
                           "Replaced, the older copy to the trash: same.txt")
                .arg(work));
        QVERIFY(w.pressItem(w.inPopup("mirrorConfirmDialog", "cancelButton")));
        QVERIFY(spinUntil([&] { return !w.popupOpen("mirrorConfirmDialog"); }));
        spinFor(300);
        QCOMPARE(readFile(work + "/same.txt"), QByteArray("same"));
        QVERIFY(!w.shown("transferText") || w.text("transferText") == "Done — 1 verified ✓");
    }

    void opensTheDuplicateFinderOnTheComputerFolder()
    {
        Window w;
        writeFile(w.computerFolder() + "/Photos/one.jpg", "twin");
        writeFile(w.computerFolder() + "/Photos/two.jpg", "twin");
        QVERIFY(w.open());
        QVERIFY(w.openComputerFolder("Photos"));
        QVERIFY(w.press("duplicatesButton"));
        QVERIFY(spinUntil([&] { return w.shown("duplicateFinderScreen"); }));
        QCOMPARE(w.item("duplicateFinderScreen")->property("folder").toString(), w.computer().path());
        QVERIFY(w.waitText("summaryText", "1 duplicate set(s) · 4 B reclaimable"));

        // A copy sent to the trash there is gone from the pane on the way back.
        QVERIFY(w.press("deleteCopy:" + w.computer().path() + "/two.jpg"));
        QVERIFY(spinUntil([&] { return !QFile::exists(w.computerFolder() + "/Photos/two.jpg"); }));
        QVERIFY(w.press("backButton"));
        QVERIFY(spinUntil([&] { return w.shown("browserScreen") && !w.shown("duplicateFinderScreen"); }));
        QVERIFY(spinUntil([&] { return entryNames(w.computer()) == QStringList { QStringLiteral("one.jpg") }; }));
    }

    void dropsFromTheDesktop()
    {
        Window w;
        const QString outside = w.graph.home.path() + "/outside";
        writeFile(outside + "/photo.png", "png bytes");
        writeFile(outside + "/album/inner.txt", "inner");
        writeFile(w.computerFolder() + "/Inbox/.keep", "");
        QVERIFY(w.open());
        QVERIFY(w.openComputerFolder("Inbox"));

        const QVariantList urls { QUrl::fromLocalFile(outside + "/photo.png"),
            QUrl::fromLocalFile(outside + "/album") };
        // Onto the computer pane: the file is copied, the folder is not.
        QVERIFY(QMetaObject::invokeMethod(w.item("computerPane"), "filesDropped", Q_ARG(QVariant, urls)));
        QVERIFY(spinUntil([&] { return entryNames(w.computer()).contains("photo.png"); }));
        QCOMPARE(readFile(w.computerFolder() + "/Inbox/photo.png"), QByteArray("png bytes"));
        QVERIFY(!QFile::exists(w.computerFolder() + "/Inbox/album"));

        // Onto the phone pane: both, the folder whole.
        QVERIFY(QMetaObject::invokeMethod(w.item("devicePane"), "filesDropped", Q_ARG(QVariant, urls)));
        QVERIFY(w.waitText("transferText", "Done — 2 verified ✓"));
        QCOMPARE(readFile(w.phone("photo.png")), QByteArray("png bytes"));
        QCOMPARE(readFile(w.phone("album/inner.txt")), QByteArray("inner"));
    }

    void worksFromTheKeyboard()
    {
        Window w;
        writeFile(w.phone("Music/song.mp3"), "la");
        writeFile(w.phone("Music/other.mp3"), "la la");
        writeFile(w.phone("notes.txt"), "n");
        QVERIFY(w.open());
        QQuickItem *list = nullptr;
        QVERIFY(spinUntil([&] { return (list = w.item("devicePaneList")) && w.shown("entry_Music"); }));
        w.window->requestActivate();
        list->forceActiveFocus();
        QVERIFY(list->hasActiveFocus());

        list->setProperty("currentIndex", 0);
        QTest::keyClick(w.window, Qt::Key_Return);
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/Music/" && !w.device().loading(); }));
        QTest::keyClick(w.window, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(w.waitText("devicePaneSelectedCount", "2 selected"));
        QTest::keyClick(w.window, Qt::Key_Escape);
        QVERIFY(spinUntil([&] { return !w.shown("devicePaneSelectionBar"); }));

        // Delete sends the current entry to the phone's trash.
        list->setProperty("currentIndex", 0);
        const QString first = entryNames(w.device()).first();
        QTest::keyClick(w.window, Qt::Key_Delete);
        QVERIFY(spinUntil([&] { return !entryNames(w.device()).contains(first); }));
        QVERIFY(!QFile::exists(w.phone("Music/" + first)));

        QTest::keyClick(w.window, Qt::Key_Backspace);
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/" && !w.device().loading(); }));
    }

    void everyIconButtonIsNamedByItsTooltipOrItsRow()
    {
        Window w;
        writeFile(w.phone("a.txt"), "a");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.shown("entry_a.txt"); }));
        int checked = 0;
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            const QVariant tip = item->property("toolTip");
            if (item->property("iconName").isValid() && tip.isValid() && item->isVisible()) {
                QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
                QVERIFY(iface);
                QVERIFY(!tip.toString().isEmpty());
                // A row's buttons also name the row they act on.
                const QString row = item->objectName().section('_', 1);
                if (item->objectName().startsWith("copy_") || item->objectName().startsWith("more_"))
                    QVERIFY2(iface->text(QAccessible::Name).contains(row), qPrintable(iface->text(QAccessible::Name)));
                else
                    QCOMPARE(iface->text(QAccessible::Name), tip.toString());
                ++checked;
            }
            const QList<QQuickItem *> children = item->childItems();
            for (QQuickItem *child : children)
                visit(child);
        };
        visit(w.window->contentItem());
        // The toolbar's seven, four per pane header and two per row at least.
        QVERIFY2(checked >= 7 + 8 + 2, qPrintable(QString::number(checked)));
        const QStringList toolbar { QStringLiteral("Refresh devices"),
            QStringLiteral("Wi-Fi via ADB — no app needed (works on locked work phones/tablets)"),
            QStringLiteral("Wi-Fi via the Tarnwick app — no cable, no ADB"),
            QStringLiteral("Mirror one folder into the other (copy new/changed)"),
            QStringLiteral("Find duplicates (computer folder)"), QStringLiteral("Trash"), QStringLiteral("Settings") };
        const QStringList names { "refreshDevicesButton", "wirelessAdbButton", "companionButton", "mirrorButton",
            "duplicatesButton", "trashButton", "settingsButton" };
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(w.item(names[i])->property("toolTip").toString(), toolbar[i]);
    }

    void columnHeadersSortInStepWithTheMenu()
    {
        Window w;
        writeFile(w.phone("b.txt"), QByteArray(3000, 'b'));
        writeFile(w.phone("a.jpg"), QByteArray(100, 'a'));
        writeFile(w.phone("c.pdf"), QByteArray(2000, 'c'));
        writeFile(w.phone("Music/x.mp3"), "x");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.shown("entry_c.pdf"); }));
        QVERIFY(w.shown("devicePaneColumnNameArrow"));
        QVERIFY(!w.shown("devicePaneColumnSizeArrow"));

        struct Step {
            QString column;
            QStringList order;
            QString menuItem;
            QString menuText;
        };
        // Folders stay first in both directions; the menu's arrow follows the header.
        const QList<Step> steps {
            { "devicePaneColumnSize", { "Music", "a.jpg", "c.pdf", "b.txt" }, "devicePaneSortSize", "Size  ↑" },
            { "devicePaneColumnSize", { "Music", "b.txt", "c.pdf", "a.jpg" }, "devicePaneSortSize", "Size  ↓" },
            { "devicePaneColumnName", { "Music", "a.jpg", "b.txt", "c.pdf" }, "devicePaneSortName", "Name  ↑" },
            { "devicePaneColumnName", { "Music", "c.pdf", "b.txt", "a.jpg" }, "devicePaneSortName", "Name  ↓" },
        };
        for (const Step &step : steps) {
            QVERIFY(w.press(step.column));
            QCOMPARE(entryNames(w.device()), step.order);
            QVERIFY(w.shown(step.column + "Arrow"));
            QCOMPARE(menuItem(w, step.menuItem)->property("text").toString(), step.menuText);
        }
        // And the other way round: the menu moves the header's arrow.
        QVERIFY(QMetaObject::invokeMethod(menuItem(w, "devicePaneSortDate"), "triggered"));
        QVERIFY(spinUntil([&] { return w.shown("devicePaneColumnModifiedArrow"); }));
        QVERIFY(!w.shown("devicePaneColumnNameArrow"));
        // Sizes line up on the right, dates read in the locale's format.
        QCOMPARE(w.item("size_b.txt")->property("horizontalAlignment").toInt(), int(Qt::AlignRight));
        QCOMPARE(w.text("size_b.txt"), QStringLiteral("2.9 KB"));
        const QDateTime modified = entryNamed(w.device(), "b.txt").modified.value();
        QCOMPARE(w.text("modified_b.txt"), QLocale().toString(modified, QLocale::ShortFormat));
    }

    void withoutAPhoneThePaneSaysWhatToDo()
    {
        Window w(false);
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.shown("devicePaneStandby"); }));
        QCOMPARE(w.text("devicePaneStandbyText"),
            QStringLiteral("Connect a phone with USB debugging on, or connect over Wi-Fi"));
        QCOMPARE(w.text("devicePaneStandbyTitle"), QStringLiteral("No authorized device connected"));
        QVERIFY(w.item("devicePaneStandbyTitle")->property("color").value<QColor>() != w.themeColor("error"));
        // Nothing to browse, so nothing to press but the ways to connect.
        for (const char *gone :
            { "devicePaneBreadcrumb", "devicePaneSortButton", "devicePaneUpButton", "devicePaneRefreshButton",
                "devicePaneNewFolderButton", "devicePaneColumns", "devicePanePlacesButton" })
            QVERIFY2(!w.shown(gone), gone);
        QVERIFY(w.shown("computerPaneBreadcrumb"));

        // A phone that has not allowed debugging yet is named, with what to do.
        w.fake.addPhone(
            { kPhone, QStringLiteral("unauthorized"), QStringLiteral("Pixel_7"), QStringLiteral("H1"), {} });
        QVERIFY(w.press("refreshDevicesButton"));
        QVERIFY(w.waitText("devicePaneStandbyText", "Allow USB debugging on the phone's screen"));
        // adb lists an unauthorized phone by its serial only.
        QCOMPARE(w.text("devicePaneStandbyTitle"), kPhone);
        QVERIFY(!w.shown("devicePaneStandbyWirelessButton"));

        // Allowed: the phone's folder appears.
        w.fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel_7"), QStringLiteral("H1"), {} });
        writeFile(w.phone("hello.txt"), "hi");
        QVERIFY(w.press("refreshDevicesButton"));
        QVERIFY(spinUntil([&] { return w.shown("entry_hello.txt"); }));
        QVERIFY(!w.shown("devicePaneStandby"));
        QVERIFY(w.shown("devicePaneBreadcrumb"));

        // The buttons of the empty state lead to the Wi-Fi pages.
        Window none(false);
        QVERIFY(none.open());
        QVERIFY(spinUntil([&] { return none.shown("devicePaneStandbyWirelessButton"); }));
        QVERIFY(none.press("devicePaneStandbyWirelessButton"));
        QVERIFY(none.waitText("pageTitle", "Wi-Fi via ADB (no app needed)"));
    }

    void theChooserNamesPhonesAsPeopleKnowThem()
    {
        FakeAdb fake;
        const QString marketed = fake.addPhone({ "P1", "device", "Pixel_7_Pro", "H1", {} });
        writeFile(marketed + "/prop/ro.product.marketname", "Pixel 7 Pro");
        writeFile(marketed + "/prop/ro.product.model", "GE2AE");
        const QString modelled = fake.addPhone({ "P2", "device", "SM_S911B", "H2", {} });
        writeFile(modelled + "/prop/ro.product.model", "SM-S911B");
        fake.addPhone({ "P3", "device", "Pixel_7", "H3", {} });
        fake.addPhone({ "P4", "unauthorized", "", "", {} });
        BrowserFixture graph;
        QVERIFY(graph.settle());
        QVERIFY(spinUntil([&] { return graph.devices().devices().size() == 4; }));
        QStringList labels;
        for (const RemoteDevice &device : graph.devices().devices())
            labels << device.label;
        QCOMPARE(labels, (QStringList { "Pixel 7 Pro · USB", "SM-S911B · USB", "Pixel 7 · USB", "P4 · USB" }));

        // Asked once per phone: later rounds cost only the listing.
        fake.clearLog();
        graph.devices().refresh();
        QVERIFY(spinUntil([&] { return !fake.log().isEmpty() && !graph.devices().loading(); }));
        for (const QStringList &call : fake.log())
            QVERIFY2(!call.contains("getprop"), qPrintable(call.join(' ')));
    }

    void renamingOntoATakenNameSaysSo()
    {
        Window w;
        writeFile(w.computerFolder() + "/a.txt", "first");
        writeFile(w.computerFolder() + "/b.txt", "second");
        writeFile(w.phone("c.txt"), "phone c");
        writeFile(w.phone("Docs/keep"), "");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.shown("entry_a.txt") && w.shown("entry_c.txt"); }));
        MessageBar &bar = w.graph.container.get<MessageBar>();
        bar.removeAll();

        QVERIFY(QMetaObject::invokeMethod(w.item("computerPane"), "rename",
            Q_ARG(QVariant, entryNamed(w.computer(), "a.txt").path), Q_ARG(QVariant, QStringLiteral("a.txt"))));
        QVERIFY(w.answer("computerPaneRenameDialog", "b.txt"));
        QVERIFY(w.waitText("snackbarText", "A file named \"b.txt\" already exists"));
        QCOMPARE(readFile(w.computerFolder() + "/a.txt"), QByteArray("first"));
        QCOMPARE(readFile(w.computerFolder() + "/b.txt"), QByteArray("second"));

        // On the phone, onto a folder.
        bar.removeAll();
        QVERIFY(QMetaObject::invokeMethod(w.item("devicePane"), "rename",
            Q_ARG(QVariant, entryNamed(w.device(), "c.txt").path), Q_ARG(QVariant, QStringLiteral("c.txt"))));
        QVERIFY(w.answer("devicePaneRenameDialog", "Docs"));
        QVERIFY(w.waitText("snackbarText", "A folder named \"Docs\" already exists"));
        QCOMPARE(readFile(w.phone("c.txt")), QByteArray("phone c"));
    }

    void aCopySaysWhereAndSelectsWhatArrived()
    {
        Window w;
        for (const char *name : { "one.txt", "two.txt", "three.txt" })
            writeFile(w.phone(QStringLiteral("Camera/") + name), name);
        writeFile(w.computerFolder() + "/Downloads/old.txt", "old");
        QVERIFY(w.open());
        QVERIFY(w.openComputerFolder("Downloads"));
        QVERIFY(w.click("entry_Camera"));
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/Camera/" && !w.device().loading(); }));
        w.device().selectAll();
        w.graph.container.get<MessageBar>().removeAll();
        QVERIFY(w.press("devicePaneCopySelected"));
        QVERIFY(w.waitText("snackbarText", "Copied 3 items to Downloads"));
        QVERIFY(spinUntil([&] { return w.computer().value().selected.size() == 3; }));
        QStringList selected;
        for (const FileEntry &entry : w.computer().value().selectedEntries())
            selected << entry.name;
        QCOMPARE(selected, (QStringList { "one.txt", "three.txt", "two.txt" }));
        // A checked success leaves the bar by itself.
        QVERIFY(spinUntil([&] { return !w.shown("transferBar"); }, BrowserScreenModel::kDoneShownMs + 4000));
    }

    void deleteFailuresGiveTheFirstReason()
    {
        Window w;
        writeFile(w.phone("locked.txt"), "x");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.shown("entry_locked.txt"); }));
        w.fake.fail("shell-mv", 1, "mv: /sdcard/locked.txt: Permission denied");
        w.graph.container.get<MessageBar>().removeAll();
        QVERIFY(QMetaObject::invokeMethod(
            w.item("devicePane"), "trashRequested", Q_ARG(QString, entryNamed(w.device(), "locked.txt").path)));
        QVERIFY(spinUntil([&] { return w.text("snackbarText").startsWith("Could not delete 1 item(s): "); }));
        QVERIFY2(w.text("snackbarText").contains("Permission denied"), qPrintable(w.text("snackbarText")));
        QVERIFY(QFile::exists(w.phone("locked.txt")));
    }

    // A refresh that fails over rows already shown keeps them (they are all
    // there is to see) but says they may be out of date, in adb's own words.
    void aFailedRefreshSaysTheRowsMayBeOutOfDate()
    {
        Window w;
        writeFile(w.phone("kept.txt"), "x");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.shown("entry_kept.txt"); }));
        QVERIFY(!w.shown("devicePaneStaleBanner"));
        w.fake.fail("shell-ls", 1, "error: device offline");
        runTask(w.device().refresh());
        QVERIFY(spinUntil([&] { return w.shown("devicePaneStaleBanner"); }));
        QVERIFY2(w.text("devicePaneStaleText").contains("device offline"), qPrintable(w.text("devicePaneStaleText")));
        QVERIFY(w.shown("entry_kept.txt"));
        w.fake.clearFailure("shell-ls");
        runTask(w.device().refresh());
        QVERIFY(spinUntil([&] { return !w.shown("devicePaneStaleBanner"); }));
    }

    // One click opens a folder, so a person who double-clicks by habit sends
    // the second click to the row of the new folder under the pointer: it
    // selects nothing. Past the double-click interval a click selects as
    // always; a click elsewhere always does (the other tests click on).
    void aDoubleClickOnAFolderSelectsNothingInside()
    {
        Window w;
        QDir(w.computerFolder()).mkpath("Outer");
        writeFile(w.computerFolder() + "/Outer/inner.txt", "x");
        QVERIFY(w.open());
        QStyleHints *hints = QGuiApplication::styleHints();
        const int interval = hints->mouseDoubleClickInterval();
        const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
        // Long enough that the folder has listed before it ends, on any machine.
        hints->setMouseDoubleClickInterval(60000);
        QVERIFY(spinUntil([&] { return w.shown("entry_Outer"); }));
        QQuickItem *outer = w.item("entry_Outer");
        const QPoint where = outer->mapToScene(QPointF(outer->width() / 2, outer->height() / 2)).toPoint();
        QTest::mouseClick(w.window, Qt::LeftButton, {}, where);
        QVERIFY(spinUntil([&] { return w.computer().path().endsWith("/Outer") && w.shown("entry_inner.txt"); }));
        // The folder's only row lies under the pointer: the second click of the pair.
        QQuickItem *inner = w.item("entry_inner.txt");
        QVERIFY(inner->contains(inner->mapFromScene(where)));
        QTest::mouseClick(w.window, Qt::LeftButton, {}, where);
        QCOMPARE(w.computer().selectedCount(), 0);
        hints->setMouseDoubleClickInterval(0);
        QTest::mouseClick(w.window, Qt::LeftButton, {}, where);
        QVERIFY(spinUntil([&] { return w.computer().selectedCount() == 1; }));
    }

    void theWindowRemembersItsPlaceFoldersAndSort()
    {
        QTemporaryDir kept;
        const QString prefs = kept.path() + "/prefs.ini";
        writeFile(kept.path() + "/Work/Deep/file.txt", "f");
        {
            Window w(true, prefs);
            writeFile(w.phone("Music/song.mp3"), "la");
            QVERIFY(w.open());
            w.window->setGeometry(40, 50, 900, 640);
            auto *memory
                = qobject_cast<BrowserScreenModel *>(w.item("browserScreen")->property("model").value<QObject *>())
                      ->memory();
            QVERIFY(memory);
            memory->setSplit(0.35);
            runTask(w.computer().navigate(kept.path() + "/Work/Deep"));
            w.computer().setSort(SortKey::size);
            w.computer().setSort(SortKey::size);
            runTask(w.device().navigate("/sdcard/Music/"));
            spinFor(WindowMemory::kSaveDelayMs + 200);
        }
        // The folder went away meanwhile: its parent is shown instead.
        QVERIFY(QDir(kept.path() + "/Work/Deep").removeRecursively());
        Window w(true, prefs);
        writeFile(w.phone("Music/song.mp3"), "la");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.computer().path() == kept.path() + "/Work" && !w.computer().loading(); }));
        QCOMPARE(w.computer().value().sortKey, SortKey::size);
        QVERIFY(!w.computer().sortAsc());
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/Music/" && !w.device().loading(); }));
        auto *memory = qobject_cast<BrowserScreenModel *>(w.item("browserScreen")->property("model").value<QObject *>())
                           ->memory();
        QVERIFY(memory);
        QCOMPARE(memory->geometry(), QRect(40, 50, 900, 640));
        QCOMPARE(memory->split(), 0.35);
        QCOMPARE(w.window->width(), 900);
        QCOMPARE(w.window->height(), 640);
        QCOMPARE(w.item("computerPane")->width(), std::round(900 * 0.35));
    }

    void theComputerPaneFollowsChangesMadeOutside()
    {
        Window w;
        writeFile(w.computerFolder() + "/Inbox/a.txt", "a");
        writeFile(w.computerFolder() + "/Inbox/b.txt", "b");
        QVERIFY(w.open());
        QVERIFY(w.openComputerFolder("Inbox"));
        QVERIFY(w.click("entry_b.txt"));
        QVERIFY(w.waitText("computerPaneSelectedCount", "1 selected"));

        writeFile(w.computerFolder() + "/Inbox/c.txt", "from a terminal");
        QVERIFY(spinUntil([&] { return w.shown("entry_c.txt"); }));
        QCOMPARE(w.computer().value().selected, QSet<QString> { entryNamed(w.computer(), "b.txt").path });
        QFile::remove(w.computerFolder() + "/Inbox/b.txt");
        QVERIFY(spinUntil([&] { return !w.shown("entry_b.txt"); }));
        QVERIFY(w.computer().value().selected.isEmpty());
        QVERIFY(!w.shown("computerPaneSelectionBar"));
    }

    // Photos in the phone pane show their thumbnails as their rows come into
    // view; rows never scrolled to are never read from the phone.
    void phoneRowsShowThumbnailsWhenInView()
    {
        Window w;
        const QImage photo = solidImage(QSize(320, 240), QColor(0x2e7d32));
        const QByteArray jpeg = jpegWithExif(encodeImage(photo, "JPEG"), encodeImage(photo.scaled(64, 48), "JPEG"));
        for (int i = 0; i < 60; ++i)
            writeFile(w.phone(QStringLiteral("DCIM/IMG_%1.jpg").arg(i, 3, 10, QLatin1Char('0'))), jpeg);
        writeFile(w.phone("DCIM/notes.txt"), "n");
        QVERIFY(w.open());
        QVERIFY(w.click("entry_DCIM"));
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/DCIM/" && !w.device().loading(); }));

        QVERIFY(spinUntil([&] { return w.shown("thumbnail_IMG_000.jpg"); }, 15000));
        QQuickItem *thumbnail = w.item("thumbnail_IMG_000.jpg");
        QCOMPARE(thumbnail->property("source").toUrl().scheme(), QStringLiteral("image"));
        QVERIFY(thumbnail->width() <= 32 && thumbnail->height() <= 32);
        auto readFromPhone = [&](const QString &name) {
            const QList<QStringList> calls = w.fake.log();
            return std::any_of(calls.cbegin(), calls.cend(), [&](const QStringList &args) {
                // adb exec-out is given the command line as one word.
                return args.value(2) == "exec-out" && args.value(3).startsWith("head ")
                    && args.value(3).contains("/" + name + "'");
            });
        };
        QVERIFY(readFromPhone("IMG_000.jpg"));
        QVERIFY(!readFromPhone("IMG_059.jpg"));

        QQuickItem *list = w.item("devicePaneList");
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QVERIFY(spinUntil([&] { return w.shown("thumbnail_IMG_059.jpg"); }, 15000));
        QVERIFY(readFromPhone("IMG_059.jpg"));
        QVERIFY(w.item("entry_notes.txt"));
        QVERIFY(!w.shown("thumbnail_notes.txt"));
    }

    void usableAt800By500()
    {
        Window w;
        for (int i = 0; i < 30; ++i)
            writeFile(w.phone(QStringLiteral("DCIM/a rather long photo name from the camera %1.jpg").arg(i)), "p");
        writeFile(w.computerFolder() + "/notes.txt", "n");
        QVERIFY(w.open());
        w.window->resize(800, 500);
        QVERIFY(spinUntil(
            [&] { return w.item("browserScreen")->width() == 800 && w.item("browserScreen")->height() == 500; }));
        QVERIFY(w.click("entry_DCIM"));
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/DCIM/" && !w.device().loading(); }));
        w.device().selectAll();
        QVERIFY(spinUntil([&] { return w.shown("devicePaneSelectionBar"); }));
        spinFor(200);

        // The part of an item on screen: a list clips the rows scrolled out of it.
        auto shownPart = [](QQuickItem *item) {
            QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
                if (p->clip())
                    rect = rect.intersected(p->mapRectToScene(QRectF(0, 0, p->width(), p->height())));
            }
            return rect;
        };
        // A delegate the list made ahead of scrolling, or let go of, waits in
        // its content culled, at 0,0: neither drawn nor hit by the pointer.
        auto placedByItsView = [](QQuickItem *item) {
            QQuickItem *content = item->parentItem();
            QQuickItem *view = content ? content->parentItem() : nullptr;
            const QVariant index = item->property("index");
            if (!view || !view->inherits("QQuickItemView") || !index.isValid())
                return true;
            QQuickItem *placed = nullptr;
            QMetaObject::invokeMethod(
                view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, placed), Q_ARG(int, index.toInt()));
            return placed == item;
        };
        // Every control that takes a click, as laid out on screen.
        QList<QPair<QQuickItem *, QRectF>> controls;
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (!item->isVisible() || item->opacity() == 0 || !placedByItsView(item))
                return;
            const bool control = item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox")
                || item->objectName() == "paneDivider";
            if (control && !item->objectName().startsWith("entry_"))
                controls.append({ item, shownPart(item) });
            const QList<QQuickItem *> children = item->childItems();
            for (QQuickItem *child : children)
                visit(child);
        };
        visit(w.item("browserScreen"));
        QVERIFY(controls.size() > 20);
        const QRectF window(0, 0, 800, 500);
        auto related = [](QQuickItem *a, QQuickItem *b) {
            for (QQuickItem *p = a; p; p = p->parentItem())
                if (p == b)
                    return true;
            for (QQuickItem *p = b; p; p = p->parentItem())
                if (p == a)
                    return true;
            return false;
        };
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const auto &[item, rect] = controls.at(i);
            if (rect.width() < 2 || rect.height() < 2)
                continue; // a sliver at a list's edge
            QVERIFY2(window.contains(rect.adjusted(0.5, 0.5, -0.5, -0.5)),
                qPrintable(QStringLiteral("%1 lies outside the window (%2,%3 %4×%5)")
                               .arg(item->objectName())
                               .arg(rect.x())
                               .arg(rect.y())
                               .arg(rect.width())
                               .arg(rect.height())));
            for (qsizetype j = i + 1; j < controls.size(); ++j) {
                const auto &[other, otherRect] = controls.at(j);
                if (related(item, other))
                    continue;
                const QRectF overlap = rect.intersected(otherRect);
                QVERIFY2(overlap.width() < 1 || overlap.height() < 1,
                    qPrintable(QStringLiteral("%1 overlaps %2").arg(item->objectName(), other->objectName())));
            }
        }
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
