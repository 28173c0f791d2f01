#include "app/app_setup.h"
#include "features/browser/transfers/transfer_controller.h"
#include "features/settings/theme_controller.h"
#include "features/shell/message_bar.h"
#include "support/window_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDirIterator>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPhone = QStringLiteral("P1");

QStringList filesUnder(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QFileInfo(it.next()).fileName();
    names.sort();
    return names;
}

QStringList selectedNames(const PaneController &pane)
{
    QStringList names;
    for (const FileEntry &entry : pane.value().selectedEntries())
        names << entry.name;
    return names;
}

} // namespace

// The main window used without a mouse: every step goes through key presses
// into the focused item, or through the accessibility actions a screen reader
// uses.
class KeyboardFlowsTest : public QObject {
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

        QString focused() const
        {
            QQuickItem *item = window->activeFocusItem();
            return item ? item->objectName() : QStringLiteral("<nothing>");
        }
        // The keyboard is on that item or on something inside it (a list's current row).
        bool focusIn(const QString &name) const
        {
            for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem()) {
                if (item->objectName() == name)
                    return true;
            }
            return false;
        }
        bool focusIs(const QString &name) const
        {
            const bool ok = spinUntil([&] { return focusIn(name); });
            if (!ok)
                qWarning() << "the keyboard is on" << focused() << "not" << name;
            return ok;
        }
        TransferController &transfers() { return graph.container.get<TransferController>(); }
        QString currentName(const QString &list)
        {
            const int row = item(list)->property("currentIndex").toInt();
            const PaneController &pane = list.startsWith("device") ? graph.device() : graph.computer();
            // The rows the list shows: hidden names (a cache folder in the home) are left out.
            const QList<FileEntry> &entries = pane.shownEntries();
            return row >= 0 && row < entries.size() ? entries.at(row).name : QString();
        }
        // Walks the focused list down to the entry of that name.
        bool moveTo(const QString &list, const QString &name)
        {
            key(Qt::Key_Home);
            for (int i = 0; i < 200 && currentName(list) != name; ++i)
                key(Qt::Key_Down);
            return currentName(list) == name;
        }
        QString accessibleName(QQuickItem *target) const
        {
            QAccessibleInterface *iface = target ? QAccessible::queryAccessibleInterface(target) : nullptr;
            return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no item>");
        }
        static bool act(QQuickItem *target, const QString &action)
        {
            QAccessibleInterface *iface = target ? QAccessible::queryAccessibleInterface(target) : nullptr;
            if (!iface || !iface->actionInterface() || !iface->actionInterface()->actionNames().contains(action))
                return false;
            iface->actionInterface()->doAction(action);
            return true;
        }
        QString phone(const QString &relative) const { return fake.storage(kPhone) + QLatin1Char('/') + relative; }
        QString computerFolder() const { return graph.home.path(); }
        PaneController &device() { return graph.device(); }
        PaneController &computer() { return graph.computer(); }
        bool settledAt(PaneController &pane, const QString &path)
        {
            return spinUntil([&] { return pane.path() == path && !pane.loading(); }, 8000);
        }
    };

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Open a folder, pick three photos with Shift+Down, copy them with F5,
    // answer the name question, rename with F2, trash with Delete, go up.
    void copyRenameAndTrashWithoutAMouse()
    {
        Window w;
        const QStringList photos { "a.jpg", "b.jpg", "c.jpg", "d.jpg" };
        for (const QString &name : photos)
            writeFile(w.phone("DCIM/" + name), QByteArray(20000, name.at(0).toLatin1()) + name.toUtf8());
        writeFile(w.phone("Music/song.mp3"), "la");
        QVERIFY(w.open());

        // The computer pane has the keyboard from the start; Tab goes across.
        QVERIFY(w.focusIs("computerPaneList"));
        w.key(Qt::Key_Tab);
        QVERIFY(w.focusIs("devicePaneList"));
        QVERIFY(w.moveTo("devicePaneList", "DCIM"));
        w.key(Qt::Key_Return);
        QVERIFY(w.settledAt(w.device(), "/sdcard/DCIM/"));
        QVERIFY(spinUntil([&] { return w.currentName("devicePaneList") == "a.jpg"; }));
        QVERIFY(w.item("focusRing_a.jpg"));

        // Shift+Down extends from where it started, Shift+Up takes back.
        w.key(Qt::Key_Down, Qt::ShiftModifier);
        w.key(Qt::Key_Down, Qt::ShiftModifier);
        w.key(Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(selectedNames(w.device()), (QStringList { "a.jpg", "b.jpg", "c.jpg", "d.jpg" }));
        w.key(Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(selectedNames(w.device()), (QStringList { "a.jpg", "b.jpg", "c.jpg" }));
        QCOMPARE(w.currentName("devicePaneList"), QStringLiteral("c.jpg"));

        w.key(Qt::Key_F5);
        QVERIFY(spinUntil([&] { return w.transfers().done(); }, 20000));
        for (const QString &name : { "a.jpg", "b.jpg", "c.jpg" })
            QCOMPARE(readFile(w.computerFolder() + "/" + name), readFile(w.phone("DCIM/" + name)));
        QVERIFY(!QFile::exists(w.computerFolder() + "/d.jpg"));
        QVERIFY(w.device().value().selected.isEmpty());
        QVERIFY(w.focusIs("devicePaneList"));

        // Without a selection F5 copies the current row; its name is taken now.
        w.transfers().clear();
        writeFile(w.computerFolder() + "/b.jpg", "the computer's own b");
        QVERIFY(w.moveTo("devicePaneList", "b.jpg"));
        w.key(Qt::Key_F5);
        QVERIFY(spinUntil([&] { return w.popupOpen("conflictDialog"); }));
        QVERIFY(spinUntil([&] { return w.focused() == "alternativeButton"; }));
        // Escape skips the item and gives the keyboard back to the list.
        w.key(Qt::Key_Escape);
        QVERIFY(spinUntil([&] { return !w.popupOpen("conflictDialog"); }));
        QVERIFY(spinUntil([&] { return w.transfers().done(); }, 20000));
        QCOMPARE(readFile(w.computerFolder() + "/b.jpg"), QByteArray("the computer's own b"));
        QVERIFY(w.focusIs("devicePaneList"));

        // F2 renames the current row: the field has the keyboard with the name
        // before the extension selected, Return confirms.
        w.key(Qt::Key_F2);
        QVERIFY(spinUntil([&] { return w.popupOpen("devicePaneRenameDialog"); }));
        QVERIFY(w.focusIs("promptField"));
        w.type("beach");
        w.key(Qt::Key_Return);
        QVERIFY(spinUntil([&] { return QFile::exists(w.phone("DCIM/beach.jpg")); }));
        QVERIFY(!QFile::exists(w.phone("DCIM/b.jpg")));
        QVERIFY(w.focusIs("devicePaneList"));

        // Delete sends the current row to the phone's trash.
        QVERIFY(spinUntil([&] { return entryNames(w.device()).contains("beach.jpg"); }));
        QVERIFY(w.moveTo("devicePaneList", "d.jpg"));
        w.key(Qt::Key_Delete);
        // The trash ends by listing the folder again: going up comes after that.
        QVERIFY(spinUntil([&] { return !entryNames(w.device()).contains("d.jpg") && !w.device().loading(); }, 8000));
        QVERIFY(!QFile::exists(w.phone("DCIM/d.jpg")));
        QVERIFY(filesUnder(w.phone(".AndroidTarnwickTrash")).join(' ').contains("d.jpg"));
        QVERIFY(w.focusIs("devicePaneList"));

        // Backspace goes up and lands on the folder it came from.
        w.key(Qt::Key_Backspace);
        QVERIFY(w.settledAt(w.device(), "/sdcard/"));
        QVERIFY(spinUntil([&] { return w.currentName("devicePaneList") == "DCIM"; }));

        // Cmd/Ctrl+R lists the folder again.
        writeFile(w.phone("arrived.txt"), "from elsewhere");
        w.key(Qt::Key_R, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return entryNames(w.device()).contains("arrived.txt"); }, 8000));

        // Tab goes back across; Home, End and the page keys move in the list.
        w.key(Qt::Key_Tab);
        QVERIFY(w.focusIs("computerPaneList"));
        for (int i = 0; i < 30; ++i)
            writeFile(w.computerFolder() + QStringLiteral("/Long/file %1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
        QVERIFY(spinUntil([&] { return entryNames(w.computer()).contains("Long"); }, 8000));
        QVERIFY(w.moveTo("computerPaneList", "Long"));
        w.key(Qt::Key_Return);
        QVERIFY(w.settledAt(w.computer(), w.computerFolder() + "/Long"));
        QVERIFY(spinUntil([&] { return w.currentName("computerPaneList") == "file 00.txt"; }));
        w.key(Qt::Key_End);
        QCOMPARE(w.currentName("computerPaneList"), QStringLiteral("file 29.txt"));
        w.key(Qt::Key_PageUp);
        const QString paged = w.currentName("computerPaneList");
        QVERIFY2(paged < QStringLiteral("file 28.txt"), qPrintable(paged));
        w.key(Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(w.computer().value().selected.size(), paged.mid(5, 2).toInt() + 1);
        w.key(Qt::Key_Space);
        QCOMPARE(w.computer().value().selected.size(), paged.mid(5, 2).toInt());
        w.key(Qt::Key_Escape);
        QVERIFY(w.computer().value().selected.isEmpty());
    }

    // Cmd/Ctrl+C picks in one pane, Cmd/Ctrl+V in the other copies there.
    void copyAndPasteBetweenThePanes()
    {
        Window w;
        writeFile(w.phone("one.txt"), "first");
        writeFile(w.phone("two.txt"), "second");
        writeFile(w.phone("three.txt"), "third");
        QDir().mkpath(w.computerFolder() + "/Inbox");
        QVERIFY(w.open());
        QVERIFY(w.focusIs("computerPaneList"));
        w.key(Qt::Key_Tab);
        QVERIFY(w.moveTo("devicePaneList", "one.txt"));
        w.key(Qt::Key_Space);
        QVERIFY(w.moveTo("devicePaneList", "two.txt"));
        w.key(Qt::Key_Space);
        w.key(Qt::Key_C, Qt::ControlModifier);

        // Pasting into the same pane copies nothing and says where to paste.
        MessageBar &bar = w.graph.container.get<MessageBar>();
        bar.removeAll();
        w.key(Qt::Key_V, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return bar.texts().contains("Paste in the other pane to copy there"); }));

        // The selection may change meanwhile: what was picked is what is copied.
        w.key(Qt::Key_Escape);
        w.key(Qt::Key_Tab);
        QVERIFY(w.focusIs("computerPaneList"));
        QVERIFY(w.moveTo("computerPaneList", "Inbox"));
        w.key(Qt::Key_Return);
        QVERIFY(w.settledAt(w.computer(), w.computerFolder() + "/Inbox"));
        w.key(Qt::Key_V, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return w.transfers().done(); }, 20000));
        QCOMPARE(readFile(w.computerFolder() + "/Inbox/one.txt"), QByteArray("first"));
        QCOMPARE(readFile(w.computerFolder() + "/Inbox/two.txt"), QByteArray("second"));
        QVERIFY(!QFile::exists(w.computerFolder() + "/Inbox/three.txt"));

        // F7 makes a folder there, F6 moves back to the phone.
        w.key(Qt::Key_F7);
        QVERIFY(spinUntil([&] { return w.popupOpen("computerPaneNewFolderDialog"); }));
        QVERIFY(w.focusIs("promptField"));
        w.type("Kept");
        w.key(Qt::Key_Return);
        QVERIFY(spinUntil([&] { return QFileInfo(w.computerFolder() + "/Inbox/Kept").isDir(); }));
        QVERIFY(w.focusIs("computerPaneList"));
        w.transfers().clear();
        QVERIFY(spinUntil([&] { return entryNames(w.computer()).contains("one.txt"); }));
        QVERIFY(w.moveTo("computerPaneList", "one.txt"));
        // The phone's own one.txt is gone meanwhile, so nothing stands in the way.
        QFile::remove(w.phone("one.txt"));
        w.key(Qt::Key_F6);
        QVERIFY(spinUntil([&] { return w.transfers().done(); }, 20000));
        QCOMPARE(readFile(w.phone("one.txt")), QByteArray("first"));
        QVERIFY(!QFile::exists(w.computerFolder() + "/Inbox/one.txt"));
    }

    // Return and Enter press the control that has the keyboard, whatever its
    // kind; a row's own button keeps Return from opening the row.
    void enterPressesTheFocusedControl()
    {
        Window w;
        writeFile(w.phone("DCIM/x.jpg"), "x");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.item("copy_DCIM") != nullptr; }));
        w.item("copy_DCIM")->forceActiveFocus(Qt::TabFocusReason);
        w.key(Qt::Key_Return);
        QVERIFY(spinUntil([&] { return QFile::exists(w.computerFolder() + "/DCIM/x.jpg"); }, 20000));
        QCOMPARE(w.device().path(), QStringLiteral("/sdcard/"));

        const ThemeController &theme = w.graph.container.get<ThemeController>();
        const QString seed = theme.palette().constLast().toMap().value("name").toString();
        QVERIFY(seed != theme.seedName() && theme.modeName() != "dark");
        struct Step {
            QString control;
            int key;
            std::function<bool()> done;
        };
        const QList<Step> steps {
            { "settingsButton", Qt::Key_Enter, [&] { return w.item("settingsScreen") != nullptr; } },
            { "themeModeSegment2", Qt::Key_Return, [&] { return theme.modeName() == "dark"; } },
            { "swatch_" + seed, Qt::Key_Enter, [&] { return theme.seedName() == seed; } },
            { "devicesEntry", Qt::Key_Return, [&] { return w.item("devicesScreen") != nullptr; } },
        };
        for (const Step &step : steps) {
            QQuickItem *control = nullptr;
            QVERIFY2(spinUntil([&] { return (control = w.item(step.control)) != nullptr; }), qPrintable(step.control));
            control->forceActiveFocus(Qt::TabFocusReason);
            QVERIFY(control->hasActiveFocus());
            w.key(step.key);
            QVERIFY2(spinUntil(step.done), qPrintable(step.control));
        }
    }

    // The sheet of shortcuts, the settings page and the menus give the
    // keyboard back where it was.
    void sheetsPagesAndMenusReturnTheKeyboard()
    {
        Window w;
        writeFile(w.phone("a.jpg"), "a");
        QVERIFY(w.open());
        w.key(Qt::Key_Tab);
        QVERIFY(w.focusIs("devicePaneList"));

        // The ring marks the current row for the keyboard, not after a click.
        QVERIFY(w.moveTo("devicePaneList", "a.jpg"));
        QVERIFY(w.item("focusRing_a.jpg"));
        QQuickItem *row = w.item("entry_a.jpg");
        const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
        QTest::mouseClick(w.window, Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(spinUntil([&] { return w.device().value().selected.size() == 1; }));
        QVERIFY(w.focusIs("devicePaneList"));
        QVERIFY(!w.item("focusRing_a.jpg"));
        w.key(Qt::Key_Space);
        QVERIFY(w.device().value().selected.isEmpty());
        QVERIFY(w.item("focusRing_a.jpg"));

        w.key(Qt::Key_Slash, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return w.popupOpen("shortcutsSheet"); }));
        QVERIFY(w.focusIs("shortcutsList"));
        auto *sheetList = w.window->findChild<QObject *>("shortcutsSheet")->findChild<QQuickItem *>("shortcutsList");
        QVERIFY(sheetList && sheetList->property("count").toInt() > 15);
        w.key(Qt::Key_Escape);
        QVERIFY(spinUntil([&] { return !w.popupOpen("shortcutsSheet"); }));
        QVERIFY(w.focusIs("devicePaneList"));
        QTest::keyClick(w.window, '?');
        QVERIFY(spinUntil([&] { return w.popupOpen("shortcutsSheet"); }));
        w.key(Qt::Key_Escape);
        QVERIFY(w.focusIs("devicePaneList"));

        // The settings page, and back.
        w.key(Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return w.item("settingsScreen") != nullptr; }));
        // Ctrl+, again on the settings page stacks nothing more.
        w.key(Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(w.item("pageStack")->property("depth").toInt(), 2);
        QVERIFY(w.act(w.item("backButton"), QAccessibleActionInterface::pressAction()));
        QVERIFY(spinUntil([&] { return w.item("pageStack")->property("depth").toInt() == 1; }));
        QVERIFY(w.focusIs("devicePaneList"));

        // The menu key opens the row's actions; a screen reader chooses one.
        w.key(Qt::Key_Menu);
        QVERIFY(spinUntil([&] { return w.popupOpen("devicePaneContextMenu"); }));
        QQuickItem *rename = nullptr;
        QVERIFY(spinUntil([&] {
            auto *menu = w.window->findChild<QObject *>("devicePaneContextMenu");
            rename = menu ? findItem(menu->property("contentItem").value<QQuickItem *>(), "devicePaneContextRename")
                          : nullptr;
            return rename != nullptr;
        }));
        QVERIFY(w.act(rename, QAccessibleActionInterface::pressAction()));
        QVERIFY(spinUntil([&] { return w.popupOpen("devicePaneRenameDialog"); }));
        QVERIFY(spinUntil([&] { return !w.popupOpen("devicePaneContextMenu"); }));
        QVERIFY(w.focusIs("promptField"));
        w.key(Qt::Key_Escape);
        QVERIFY(spinUntil([&] { return !w.popupOpen("devicePaneRenameDialog"); }));
        QVERIFY(w.focusIs("devicePaneList"));
        QVERIFY(QFile::exists(w.phone("a.jpg")));
    }

    // What a screen reader reads for the controls of a row and of the path,
    // and that its actions work.
    void rowControlsSayWhatTheyActOn()
    {
        Window w;
        writeFile(w.phone("a.jpg"), "a");
        writeFile(w.phone("DCIM/x.jpg"), "x");
        writeFile(w.computerFolder() + "/notes.txt", "n");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.item("entry_a.jpg") && w.item("entry_notes.txt"); }));

        const QList<QPair<QString, QString>> names {
            { "copy_a.jpg", "Copy a.jpg to computer" },
            { "more_a.jpg", "More actions for a.jpg" },
            { "check_a.jpg", "Select a.jpg" },
            { "entry_a.jpg", "a.jpg" },
            { "entry_DCIM", "Open folder DCIM" },
            { "copy_notes.txt", "Copy notes.txt to phone" },
            { "devicePaneCrumb_0", "Go to folder /" },
            { "devicePaneCrumb_1", "Current folder sdcard" },
            { "devicePaneColumnName", "Name, sorted ascending" },
            { "devicePaneColumnSize", "Size" },
            { "deviceChooser", "Device" },
        };
        for (const auto &[objectName, expected] : names)
            QCOMPARE(w.accessibleName(w.item(objectName)), expected);

        // The check box toggles, and its state and the row's follow.
        QVERIFY(w.act(w.item("check_a.jpg"), QAccessibleActionInterface::toggleAction()));
        QVERIFY(spinUntil([&] { return w.device().value().selected.size() == 1; }));
        QVERIFY(QAccessible::queryAccessibleInterface(w.item("check_a.jpg"))->state().checked);
        QVERIFY(QAccessible::queryAccessibleInterface(w.item("entry_a.jpg"))->state().selected);

        // Breadcrumbs take the keyboard and open their folder.
        QVERIFY(w.act(w.item("entry_DCIM"), QAccessibleActionInterface::pressAction()));
        QVERIFY(w.settledAt(w.device(), "/sdcard/DCIM/"));
        QQuickItem *crumb = w.item("devicePaneCrumb_1");
        QCOMPARE(crumb->property("focusPolicy").toInt(), int(Qt::StrongFocus));
        crumb->forceActiveFocus(Qt::TabFocusReason);
        w.key(Qt::Key_Return);
        QVERIFY(w.settledAt(w.device(), "/sdcard/"));

        // The chooser's entries name their phone.
        QVERIFY(w.act(w.item("deviceChooser"), QAccessibleActionInterface::pressAction()));
        auto *popup = w.item("deviceChooser")->property("popup").value<QObject *>();
        QVERIFY(popup);
        QQuickItem *entry = nullptr;
        QVERIFY(spinUntil([&] {
            entry = findItem(popup->property("contentItem").value<QQuickItem *>(), "deviceEntry_0");
            return popup->property("opened").toBool() && entry != nullptr;
        }));
        QVERIFY2(w.accessibleName(entry).startsWith("Pixel"), qPrintable(w.accessibleName(entry)));
        QVERIFY(w.act(entry, QAccessibleActionInterface::pressAction()));
        QVERIFY(spinUntil([&] { return !popup->property("opened").toBool(); }));
    }
};

QTEST_MAIN(KeyboardFlowsTest)
#include "tst_keyboard_flows.moc"
