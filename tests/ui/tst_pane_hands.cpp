#include "app/app_setup.h"
#include "data/settings/settings_service.h"
#include "support/window_fixture.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPhone = QStringLiteral("P1");

// Stands in for the computer's default applications.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    // Bytes of each opened file as they were when it was handed over.
    QList<QByteArray> contents;
public slots:
    void open(const QUrl &url)
    {
        opened.append(url);
        contents.append(readFile(url.toLocalFile()));
    }
};

QStringList selectedNames(const PaneController &pane)
{
    QStringList names;
    for (const FileEntry &entry : pane.value().selectedEntries())
        names << entry.name;
    return names;
}

} // namespace

// The pane under the mouse and the keyboard as a desktop user handles it:
// rows that stay where they were read, modifier clicks, double-click to open,
// and prompts that own the keyboard while they are open.
class PaneHandsTest : public QObject {
    Q_OBJECT

    struct Window : OwnFakeAdb, WindowFixture {
        Window()
        {
            fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        }
        bool open()
        {
            if (!load() || !graph.settle())
                return false;
            window->requestActivate();
            return QTest::qWaitForWindowActive(window);
        }
        QString computerFolder() const { return graph.home.path(); }
        QString phone(const QString &relative) const { return fake.storage(kPhone) + QLatin1Char('/') + relative; }
        PaneController &computer() { return graph.computer(); }
        PaneController &device() { return graph.device(); }
        QPoint centreOf(const QString &name) const
        {
            QQuickItem *row = item(name);
            return row ? row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint() : QPoint(-1, -1);
        }
        void clickAt(QPoint at, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton) const
        {
            QTest::mouseClick(window, button, modifiers, at);
        }
        bool focusedInList() const
        {
            for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem()) {
                if (item->objectName() == "devicePaneList")
                    return true;
            }
            return false;
        }
        QString focused() const
        {
            QQuickItem *item = window->activeFocusItem();
            return item ? item->objectName() : QStringLiteral("<nothing>");
        }
        // An item of an open menu, once the menu has drawn it.
        QQuickItem *menuItem(const QString &menu, const QString &name) const
        {
            QQuickItem *found = nullptr;
            spinUntil([&] {
                QObject *popup = window->findChild<QObject *>(menu);
                found = popup && popup->property("opened").toBool()
                    ? findItem(popup->property("contentItem").value<QQuickItem *>(), name)
                    : nullptr;
                return found != nullptr;
            });
            return found;
        }
    };

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The selection bar takes the column titles' line: the rows read before
    // the first click are where the second click lands.
    void rowsStayPutWhenASelectionAppears()
    {
        Window w;
        for (const char *name : { "a.txt", "b.txt", "c.txt", "d.txt" })
            writeFile(w.computerFolder() + QLatin1Char('/') + QLatin1String(name), name);
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.shown("entry_d.txt"); }));
        const QPoint b = w.centreOf("entry_b.txt");
        const QPoint d = w.centreOf("entry_d.txt");
        QVERIFY(!w.shown("computerPaneSelectionBar"));

        w.clickAt(b);
        QVERIFY(spinUntil([&] { return w.shown("computerPaneSelectionBar"); }));
        QCOMPARE(w.centreOf("entry_b.txt"), b);
        QCOMPARE(w.centreOf("entry_d.txt"), d);
        w.clickAt(d);
        QVERIFY(spinUntil([&] { return selectedNames(w.computer()).size() == 2; }));
        QCOMPARE(selectedNames(w.computer()), QStringList({ "b.txt", "d.txt" }));
        QCOMPARE(w.text("computerPaneSelectedCount"), QStringLiteral("2 selected"));

        // Clearing gives the line back to the column titles, still without a shift.
        QVERIFY(w.click("computerPaneClearSelection"));
        QVERIFY(spinUntil([&] { return !w.shown("computerPaneSelectionBar"); }));
        QVERIFY(w.shown("computerPaneColumnName"));
        QCOMPARE(w.centreOf("entry_b.txt"), b);
    }

    // Ctrl-click (Cmd on macOS) toggles folders too without opening them;
    // Shift-click spans from the row clicked last; a right-click on a row
    // outside the selection selects that row alone before the menu opens.
    void modifierClicks()
    {
        Window w;
        for (const char *name : { "a.txt", "b.txt", "c.txt", "d.txt", "e.txt" })
            writeFile(w.phone(QStringLiteral("DCIM/") + QLatin1String(name)), name);
        writeFile(w.phone("DCIM/Trip/x.jpg"), "x");
        QVERIFY(w.open());
        runTask(w.device().navigate(QStringLiteral("/sdcard/DCIM/")));
        QVERIFY(spinUntil([&] { return w.shown("entry_Trip") && w.shown("entry_e.txt"); }));

        w.clickAt(w.centreOf("entry_Trip"), Qt::ControlModifier);
        QVERIFY2(spinUntil([&] { return selectedNames(w.device()) == QStringList { "Trip" }; }),
            qPrintable(w.device().path() + selectedNames(w.device()).join(',')));
        QCOMPARE(w.device().path(), QStringLiteral("/sdcard/DCIM/"));

        w.clickAt(w.centreOf("entry_b.txt"));
        w.clickAt(w.centreOf("entry_d.txt"), Qt::ShiftModifier);
        QVERIFY(spinUntil([&] { return selectedNames(w.device()).size() == 4; }));
        QCOMPARE(selectedNames(w.device()), QStringList({ "Trip", "b.txt", "c.txt", "d.txt" }));
        // A second Shift-click from the same start trims the span.
        w.clickAt(w.centreOf("entry_c.txt"), Qt::ShiftModifier);
        QVERIFY(spinUntil([&] { return selectedNames(w.device()).size() == 3; }));
        QCOMPARE(selectedNames(w.device()), QStringList({ "Trip", "b.txt", "c.txt" }));
        w.clickAt(w.centreOf("entry_b.txt"), Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return selectedNames(w.device()).size() == 2; }));
        QCOMPARE(selectedNames(w.device()), QStringList({ "Trip", "c.txt" }));
        QCOMPARE(w.device().path(), QStringLiteral("/sdcard/DCIM/"));

        // Right-click on a selected row keeps the selection; on another row it
        // becomes the selection, and the menu names it.
        w.clickAt(w.centreOf("entry_c.txt"), {}, Qt::RightButton);
        QVERIFY(spinUntil([&] { return w.popupOpen("devicePaneContextMenu"); }));
        QCOMPARE(selectedNames(w.device()), QStringList({ "Trip", "c.txt" }));
        w.key(Qt::Key_Escape);
        QVERIFY(spinUntil([&] { return !w.popupOpen("devicePaneContextMenu"); }));
        w.clickAt(w.centreOf("entry_e.txt"), {}, Qt::RightButton);
        QVERIFY(spinUntil([&] { return w.popupOpen("devicePaneContextMenu"); }));
        QCOMPARE(selectedNames(w.device()), QStringList { "e.txt" });
        QCOMPARE(w.popup("devicePaneContextMenu")->property("entryName").toString(), QStringLiteral("e.txt"));
        w.key(Qt::Key_Escape);
        QVERIFY(spinUntil([&] { return !w.popupOpen("devicePaneContextMenu"); }));

        // The keys held at a click belong to that click: a screen reader's
        // press on the same row afterwards opens the folder.
        w.clickAt(w.centreOf("entry_Trip"), Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return selectedNames(w.device()) == QStringList({ "Trip", "e.txt" }); }));
        QVERIFY(w.press("entry_Trip"));
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/DCIM/Trip/"; }));
    }

    // A double-click opens a file with the computer's default application;
    // a phone file is pulled into a folder of the app's first, whole.
    void doubleClickOpensWithTheDefaultApp()
    {
        Window w;
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        writeFile(w.computerFolder() + "/notes.txt", "the computer's notes");
        writeFile(w.phone("song.mp3"), "the phone's song");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.shown("entry_notes.txt") && w.shown("entry_song.mp3"); }));

        QTest::mouseDClick(w.window, Qt::LeftButton, {}, w.centreOf("entry_notes.txt"));
        QVERIFY(spinUntil([&] { return catcher.opened.size() == 1; }));
        QCOMPARE(catcher.opened.first(), QUrl::fromLocalFile(w.computerFolder() + "/notes.txt"));

        QTest::mouseDClick(w.window, Qt::LeftButton, {}, w.centreOf("entry_song.mp3"));
        QVERIFY(spinUntil([&] { return catcher.opened.size() == 2; }, 15000));
        const QString pulled = catcher.opened.last().toLocalFile();
        QVERIFY(pulled.endsWith("/song.mp3"));
        QVERIFY(!pulled.startsWith(w.computerFolder()));
        QCOMPARE(catcher.contents.last(), QByteArray("the phone's song"));
        // Folders open in the pane, never outside it.
        writeFile(w.phone("Music/a.mp3"), "a");
        runTask(w.device().refresh());
        QVERIFY(spinUntil([&] { return w.shown("entry_Music"); }));
        QTest::mouseDClick(w.window, Qt::LeftButton, {}, w.centreOf("entry_Music"));
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/Music/"; }));
        QTest::qWait(200);
        QCOMPARE(catcher.opened.size(), 2);
    }

    void promptsTakeTheKeyboard_data()
    {
        QTest::addColumn<QString>("entryPoint");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("preselected");
        QTest::newRow("row menu") << "menu"
                                  << "devicePaneRenameDialog"
                                  << "photo";
        QTest::newRow("row menu by keys") << "menu keys"
                                          << "devicePaneRenameDialog"
                                          << "photo";
        QTest::newRow("context menu") << "context"
                                      << "devicePaneRenameDialog"
                                      << "photo";
        QTest::newRow("F2") << "F2"
                            << "devicePaneRenameDialog"
                            << "photo";
        QTest::newRow("F7") << "F7"
                            << "devicePaneNewFolderDialog"
                            << "";
    }
    // From every way in, the prompt's field has the keyboard at once, and
    // nothing typed reaches the pane behind it while it is open.
    void promptsTakeTheKeyboard()
    {
        QFETCH(QString, entryPoint);
        QFETCH(QString, dialog);
        QFETCH(QString, preselected);
        Window w;
        writeFile(w.phone("photo.png"), "p");
        writeFile(w.phone("zebra.txt"), "z");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.shown("entry_photo.png"); }));
        // Current row on photo.png, nothing selected.
        w.item("devicePaneList")->setProperty("currentIndex", w.device().entries()->rowOf("/sdcard/photo.png"));
        w.item("devicePaneList")->forceActiveFocus();

        if (entryPoint == "menu") {
            QVERIFY(w.click("more_photo.png"));
            QVERIFY(w.clickItem(w.menuItem("devicePaneRowMenu", "devicePaneRowMenuRename")));
        } else if (entryPoint == "menu keys") {
            QVERIFY(w.click("more_photo.png"));
            QVERIFY(w.menuItem("devicePaneRowMenu", "devicePaneRowMenuRename"));
            w.key(Qt::Key_Down);
            w.key(Qt::Key_Down);
            w.key(Qt::Key_Return);
        } else if (entryPoint == "context") {
            w.clickAt(w.centreOf("entry_photo.png"), {}, Qt::RightButton);
            QVERIFY(w.clickItem(w.menuItem("devicePaneContextMenu", "devicePaneContextRename")));
            w.device().clearSelection();
        } else {
            w.key(entryPoint == "F2" ? Qt::Key_F2 : Qt::Key_F7);
        }
        QVERIFY(spinUntil([&] { return w.popupOpen(dialog); }));
        QVERIFY2(spinUntil([&] { return w.focused() == "promptField"; }), qPrintable(w.focused()));
        QQuickItem *field = w.window->activeFocusItem();
        QCOMPARE(field->property("selectedText").toString(), preselected);

        // Focus handed back to the pane behind (as a menu closing late does)
        // comes straight back to the prompt, its preselection intact.
        w.item("devicePaneList")->forceActiveFocus();
        QCOMPARE(w.window->activeFocusItem(), field);
        QCOMPARE(field->property("selectedText").toString(), preselected);

        // Keys the pane would act on: none reaches it.
        w.key(Qt::Key_A, Qt::ControlModifier);
        w.key(Qt::Key_F7);
        w.key(Qt::Key_Delete);
        w.key(Qt::Key_F, Qt::ControlModifier);
        w.type("zz");
        QTest::qWait(100);
        QCOMPARE(w.device().filter(), QString());
        QVERIFY(w.device().value().selected.isEmpty());
        QVERIFY(!w.popupOpen(
            dialog == "devicePaneNewFolderDialog" ? "devicePaneRenameDialog" : "devicePaneNewFolderDialog"));
        QVERIFY(w.popupOpen(dialog));
        QVERIFY(field->property("text").toString().endsWith("zz"));
        w.key(Qt::Key_Escape);
        QVERIFY(spinUntil([&] { return !w.popupOpen(dialog); }));
        QVERIFY(QFile::exists(w.phone("photo.png")));
        QVERIFY(QFile::exists(w.phone("zebra.txt")));
    }

    void renamePreselectsTheNameWithoutItsExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("preselected");
        QTest::newRow("extension") << "photo.png" << false << "photo";
        QTest::newRow("two dots") << "backup.tar.gz" << false << "backup.tar";
        QTest::newRow("no extension") << "README" << false << "README";
        QTest::newRow("leading dot") << ".profile" << false << ".profile";
        QTest::newRow("folder with a dot") << "Trip.2024" << true << "Trip.2024";
    }
    void renamePreselectsTheNameWithoutItsExtension()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(QString, preselected);
        Window w;
        const QString file = w.computerFolder() + QLatin1Char('/') + name;
        if (folder)
            QDir().mkpath(file);
        else
            writeFile(file, "x");
        w.computer().setShowHidden(true);
        QVERIFY(w.open());
        QQuickItem *list = w.item("computerPaneList");
        QVERIFY(spinUntil([&] { return w.computer().entries()->rowOf(file) >= 0; }));
        list->setProperty("currentIndex", w.computer().entries()->rowOf(file));
        list->forceActiveFocus();
        w.key(Qt::Key_F2);
        QVERIFY(spinUntil([&] { return w.focused() == "promptField"; }));
        QCOMPARE(w.window->activeFocusItem()->property("selectedText").toString(), preselected);
        // Typing replaces just that part.
        w.type("x");
        w.key(Qt::Key_Return);
        const QString renamed
            = w.computerFolder() + QLatin1Char('/') + QStringLiteral("x") + name.mid(preselected.size());
        QVERIFY(spinUntil([&] { return QFileInfo::exists(renamed); }));
        QVERIFY(!QFileInfo::exists(file));
    }

    // Back and forward by both pairs of keys and the mouse's side buttons;
    // going somewhere new drops what lay ahead.
    void backAndForward()
    {
        Window w;
        writeFile(w.phone("DCIM/Camera/a.jpg"), "a");
        writeFile(w.phone("Music/b.mp3"), "b");
        QVERIFY(w.open());
        QVERIFY(w.click("entry_DCIM"));
        QVERIFY(spinUntil([&] { return w.shown("entry_Camera"); }));
        // Not the second click of a double-click on the same spot.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QVERIFY(w.click("entry_Camera"));
        QVERIFY(spinUntil([&] { return w.shown("entry_a.jpg"); }));
        QVERIFY(w.device().canGoBack());
        QVERIFY(!w.device().canGoForward());
        QQuickItem *list = w.item("devicePaneList");

        struct Step {
            int key;
            Qt::KeyboardModifiers modifiers;
            Qt::MouseButton button;
            const char *path;
        };
        const QList<Step> steps {
            { Qt::Key_Left, Qt::AltModifier, Qt::NoButton, "/sdcard/DCIM/" },
            { Qt::Key_BracketLeft, Qt::ControlModifier, Qt::NoButton, "/sdcard/" },
            { 0, {}, Qt::ForwardButton, "/sdcard/DCIM/" },
            { Qt::Key_BracketRight, Qt::ControlModifier, Qt::NoButton, "/sdcard/DCIM/Camera/" },
            { 0, {}, Qt::BackButton, "/sdcard/DCIM/" },
            { Qt::Key_Right, Qt::AltModifier, Qt::NoButton, "/sdcard/DCIM/Camera/" },
        };
        for (const Step &step : steps) {
            if (step.key)
                w.key(step.key, step.modifiers);
            else
                QTest::mouseClick(w.window, step.button, {}, w.centreOf("devicePaneList"));
            QVERIFY2(spinUntil([&] { return w.device().path() == step.path && !w.device().loading(); }),
                qPrintable(w.device().path() + " not " + step.path));
        }
        // Back into the folder above lands on the folder just left.
        w.key(Qt::Key_Left, Qt::AltModifier);
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/DCIM/" && !w.device().loading(); }));
        QVERIFY(spinUntil([&] {
            const int row = list->property("currentIndex").toInt();
            return row >= 0 && w.device().shownEntries().at(row).name == "Camera";
        }));
        // Going up is going somewhere: forward has nothing left.
        w.key(Qt::Key_Backspace);
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/" && !w.device().loading(); }));
        QVERIFY(!w.device().canGoForward());
        w.key(Qt::Key_BracketRight, Qt::ControlModifier);
        QTest::qWait(200);
        QCOMPARE(w.device().path(), QStringLiteral("/sdcard/"));
        w.key(Qt::Key_BracketLeft, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/DCIM/"; }));
    }

    // Ctrl+L opens a path field over the breadcrumb; folder names complete
    // as one types, Tab takes the completion, Return goes, Esc stays.
    void typedPath()
    {
        Window w;
        writeFile(w.phone("Music/b.mp3"), "b");
        writeFile(w.phone("Movies/m.mp4"), "m");
        writeFile(w.phone("Mushrooms.txt"), "a file, never a completion");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.shown("entry_Music"); }));
        w.item("devicePaneList")->forceActiveFocus();
        const QPoint firstRow = w.centreOf("entry_Movies");

        w.key(Qt::Key_L, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return w.focused() == "devicePanePathField"; }));
        QQuickItem *field = w.item("devicePanePathField");
        QCOMPARE(field->property("text").toString(), QStringLiteral("/sdcard/"));
        QCOMPARE(field->property("selectedText").toString(), QStringLiteral("/sdcard/"));
        QCOMPARE(w.centreOf("entry_Movies"), firstRow);
        w.type("/sdcard/Mus");
        QVERIFY2(spinUntil([&] { return field->property("text").toString() == "/sdcard/Music"; }),
            qPrintable(field->property("text").toString()));
        QCOMPARE(field->property("selectedText").toString(), QStringLiteral("ic"));
        // Backspace removes the offered part and offers nothing again.
        w.key(Qt::Key_Backspace);
        QCOMPARE(field->property("text").toString(), QStringLiteral("/sdcard/Mus"));
        w.type("i");
        QVERIFY(spinUntil([&] { return field->property("text").toString() == "/sdcard/Music"; }));
        w.key(Qt::Key_Tab);
        QCOMPARE(field->property("text").toString(), QStringLiteral("/sdcard/Music/"));
        w.key(Qt::Key_Return);
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/Music/" && w.shown("entry_b.mp3"); }));
        QVERIFY(spinUntil([&] { return w.focused() == "devicePaneList" || w.focusedInList(); }));
        QVERIFY(!w.shown("devicePanePathField"));

        // Esc keeps the folder shown.
        w.key(Qt::Key_L, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return w.focused() == "devicePanePathField"; }));
        w.type("/sdcard/Movies/");
        w.key(Qt::Key_Escape);
        QVERIFY(spinUntil([&] { return !w.shown("devicePanePathField"); }));
        QTest::qWait(200);
        QCOMPARE(w.device().path(), QStringLiteral("/sdcard/Music/"));
        // A typed path is a step that Back returns from.
        w.key(Qt::Key_Left, Qt::AltModifier);
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/"; }));
    }

    // Places lists the standard folders the phone has, its memory card by
    // its volume, and pinned folders, remembered for that phone.
    void placesWithASecondVolume()
    {
        Window w;
        writeFile(w.phone("DCIM/Camera/IMG_1.jpg"), "camera");
        writeFile(w.phone("Download/a.pdf"), "a");
        writeFile(w.phone("Music/b.mp3"), "b");
        writeFile(w.phone("Projects/Site/index.html"), "i");
        writeFile(w.fake.hostPath(kPhone, "/storage/1A2B-3C4D/DCIM/card.jpg"), "card");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.shown("entry_Music"); }));

        auto placeNames = [&] {
            QStringList names;
            for (const QVariant &place : w.device().places())
                names << place.toMap().value("name").toString();
            return names;
        };
        auto jump = [&](const QString &place) {
            if (!w.press("devicePanePlacesButton") || !spinUntil([&] { return w.popupOpen("devicePanePlacesMenu"); }))
                return false;
            // Clicked once the places found have taken their rows and the menu stands still.
            if (!spinUntil([&] { return placeNames().contains(place); }))
                return false;
            QQuickItem *entry = w.menuItem("devicePanePlacesMenu", "devicePanePlace_" + place);
            spinFor(300);
            return entry && w.clickItem(entry);
        };
        QVERIFY(jump("Camera"));
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/DCIM/Camera/" && w.shown("entry_IMG_1.jpg"); }));
        QCOMPARE(placeNames(), QStringList({ "Camera", "Download", "Music", "SD card (1A2B-3C4D)" }));
        QVERIFY(jump("SD card (1A2B-3C4D)"));
        QVERIFY(spinUntil([&] { return w.device().path() == "/storage/1A2B-3C4D/" && w.shown("entry_DCIM"); }));

        // Pinning a folder adds it, for this phone only, and for the next run.
        runTask(w.device().navigate(QStringLiteral("/sdcard/Projects/Site/")));
        QVERIFY(w.press("devicePanePlacesButton"));
        QQuickItem *pin = w.menuItem("devicePanePlacesMenu", "devicePanePinFolder");
        QVERIFY(pin);
        QCOMPARE(pin->property("text").toString(), QStringLiteral("Pin this folder"));
        QVERIFY(w.clickItem(pin));
        QVERIFY(spinUntil([&] { return placeNames().contains("Site"); }));
        QVERIFY(w.device().isPinned("/sdcard/Projects/Site/"));
        QVERIFY(!w.computer().isPinned("/sdcard/Projects/Site/"));
        QVERIFY(w.graph.settings->windowSetting(SettingsService::kPinnedFolders)
                    .value_or(QString())
                    .contains("/sdcard/Projects/Site/"));
        runTask(w.device().navigate(QStringLiteral("/sdcard/")));
        QVERIFY(jump("Site"));
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/Projects/Site/"; }));
        QVERIFY(w.press("devicePanePlacesButton"));
        pin = w.menuItem("devicePanePlacesMenu", "devicePanePinFolder");
        QVERIFY(spinUntil([&] { return pin->property("text").toString() == "Unpin this folder"; }));
        QVERIFY(w.clickItem(pin));
        QVERIFY(spinUntil([&] { return !placeNames().contains("Site"); }));
    }
};

QTEST_MAIN(PaneHandsTest)
#include "tst_pane_hands.moc"
