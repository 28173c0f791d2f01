#include "app/app_setup.h"
#include "features/shell/message_bar.h"
#include "features/wireless_client/wireless_providers.h"
#include "integration/companion_fixture.h"
#include "support/accessibility_walker.h"
#include "support/window_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPhone = QStringLiteral("P1");

// The preferences the window starts with, and the companion it may reach: made
// before the window and gone only after it.
struct AppStart {
    AppStart()
    {
        QSettings store(prefsFile(), QSettings::IniFormat);
        store.setValue(QStringLiteral("known_wifi_devices"),
            QStringLiteral(R"([{"hostPort":"127.0.0.77:5555","label":"Old tablet","hwId":""}])"));
    }
    QString prefsFile() const { return prefsDir.path() + QStringLiteral("/prefs.ini"); }

    std::unique_ptr<CompanionServer> companion;
    QTemporaryDir prefsDir;
};

// The real application window over the fake adb, with a phone, a few files on
// both sides, a saved Wi-Fi phone that is away and two items in the trash.
struct App : AppStart, OwnFakeAdb, WindowFixture {
    App()
        : WindowFixture(FakeAdb::executable(), prefsFile())
    {
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        writeFile(fake.storage(kPhone) + "/DCIM/photo.jpg", "jpeg");
        writeFile(fake.storage(kPhone) + "/notes.txt", "phone notes");
        writeFile(fake.storage(kPhone) + "/Music/song.mp3", "song");
        writeFile(computer("/notes.txt"), "computer notes");
        writeFile(computer("/Twins/one.bin"), "twin");
        writeFile(computer("/Twins/two.bin"), "twin");
    }

    QString computer(const QString &relative) const { return graph.home.path() + relative; }

    bool open(QSize size)
    {
        for (const char *name : { "old.txt", "Old folder/inner.txt" }) {
            const QString path = computer(QStringLiteral("/Bin/") + QLatin1String(name));
            writeFile(path, "old");
        }
        for (const char *name : { "old.txt", "Old folder" }) {
            const FileEntry entry { computer(QStringLiteral("/Bin/") + QLatin1String(name)), QLatin1String(name),
                qstrcmp(name, "old.txt") != 0, FileLocation::computer, -1, std::nullopt };
            if (!runTask(graph.trashController().trash(entry)))
                return false;
        }
        if (!load())
            return false;
        window->resize(size);
        window->requestActivate();
        if (!graph.settle() || !spinUntil([&] { return item("entry_DCIM") != nullptr; }, 8000)
            || !spinUntil([&] { return window->contentItem()->width() == size.width(); }))
            return false;
        // Pages are looked at without the passing message that a new USB phone brings.
        graph.container.get<MessageBar>().removeAll();
        return settled();
    }

    // What a screen reader does: the press action of the named control.
    bool press(const QString &name) const
    {
        if (!spinUntil([&] { return item(name) != nullptr; }, 8000))
            return false;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item(name));
        if (!iface || !iface->actionInterface())
            return false;
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }
    // Rows are clicked with the mouse, as a person does.
    bool click(const QString &name) const
    {
        if (!spinUntil([&] { return item(name) != nullptr; }, 8000))
            return false;
        QQuickItem *target = item(name);
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(QPointF(target->width() / 2, 8)).toPoint());
        return true;
    }
    bool openPage(const QString &button, const QString &page)
    {
        return press(button) && spinUntil([&] { return item(page) != nullptr; }, 8000) && settled();
    }
    bool openPopup(const QString &name)
    {
        QObject *found = popup(name);
        return found && QMetaObject::invokeMethod(found, "open") && waitOpened(name);
    }
    bool waitOpened(const QString &name)
    {
        return spinUntil([&] { return popup(name) && popup(name)->property("opened").toBool(); }) && settled();
    }
    // Lets enter transitions and layouts end.
    bool settled() const
    {
        spinFor(400);
        return true;
    }
    // The layer that holds every open popup.
    QQuickItem *overlay() const
    {
        const QList<QQuickItem *> children = window->contentItem()->childItems();
        for (QQuickItem *child : children) {
            if (child->inherits("QQuickOverlay"))
                return child;
        }
        return nullptr;
    }
};

// One page or popup of the application: how to get there from the main
// window, and whether what to check is a popup (the overlay) or the page.
struct Page {
    QString name;
    std::function<bool(App &)> open;
    bool popup = false;
};

// Every page of the application. A page added later goes here.
const QList<Page> &pages()
{
    static const QList<Page> list {
        { QStringLiteral("main window"), [](App &) { return true; } },
        { QStringLiteral("settings"), [](App &a) { return a.openPage("settingsButton", "settingsScreen"); } },
        { QStringLiteral("devices"),
            [](App &a) {
                return a.openPage("settingsButton", "settingsScreen") && a.openPage("devicesEntry", "devicesScreen")
                    && spinUntil([&] { return a.item("connectedTile_0") && a.item("savedTile_0"); }, 8000);
            } },
        { QStringLiteral("wireless ADB"), [](App &a) { return a.openPage("wirelessAdbButton", "wirelessScreen"); } },
        { QStringLiteral("companion connection"),
            [](App &a) { return a.openPage("companionButton", "wirelessClientScreen"); } },
        { QStringLiteral("companion connection, browsing"),
            [](App &a) {
                const QString pin = QStringLiteral("2468");
                a.companion = std::make_unique<CompanionServer>(pin);
                a.companion->writePhoneFile(QStringLiteral("/storage/emulated/0/notes.txt"), "notes");
                QDir().mkpath(a.companion->local(QStringLiteral("/storage/emulated/0/Music")));
                if (!a.companion->start())
                    return false;
                runTask(a.graph.container.get<WirelessConnectionController>().connect(
                    QStringLiteral("127.0.0.1:%1").arg(a.companion->port()), pin));
                return a.openPage("companionButton", "wirelessClientScreen")
                    && spinUntil([&] { return a.item("entryRow_notes.txt") && a.item("entryRow_Music"); }, 8000);
            } },
        { QStringLiteral("trash"),
            [](App &a) {
                return a.openPage("trashButton", "trashScreen")
                    && spinUntil([&] { return a.item("trashRow_old.txt"); });
            } },
        { QStringLiteral("duplicates"),
            [](App &a) {
                return a.click("entry_Twins") && spinUntil([&] { return a.item("entry_one.bin"); })
                    && a.openPage("duplicatesButton", "duplicateFinderScreen")
                    && spinUntil([&] { return a.item("duplicateSet0"); }, 8000) && a.settled();
            } },
        { QStringLiteral("rename prompt"),
            [](App &a) {
                return QMetaObject::invokeMethod(a.item("computerPane"), "rename",
                           Q_ARG(QVariant, a.computer("/notes.txt")), Q_ARG(QVariant, QStringLiteral("notes.txt")))
                    && a.waitOpened("computerPaneRenameDialog");
            },
            true },
        { QStringLiteral("info sheet"),
            [](App &a) {
                return QMetaObject::invokeMethod(a.item("computerPane"), "showInfo")
                    && a.waitOpened("computerPaneInfoSheet");
            },
            true },
        { QStringLiteral("new folder prompt"),
            [](App &a) { return a.press("devicePaneNewFolderButton") && a.waitOpened("devicePaneNewFolderDialog"); },
            true },
        { QStringLiteral("conflict dialog"),
            [](App &a) { return a.press("copy_notes.txt") && a.waitOpened("conflictDialog"); }, true },
        { QStringLiteral("mirror dialog"),
            [](App &a) { return a.press("mirrorButton") && a.waitOpened("mirrorChooseDialog"); }, true },
        { QStringLiteral("empty trash confirmation"),
            [](App &a) {
                return a.openPage("trashButton", "trashScreen") && a.press("emptyButton")
                    && a.waitOpened("emptyDialog");
            },
            true },
        { QStringLiteral("delete forever confirmation"),
            [](App &a) {
                return a.openPage("trashButton", "trashScreen") && a.press("deleteButton_old.txt")
                    && a.waitOpened("deleteDialog");
            },
            true },
        { QStringLiteral("phones found dialog"),
            [](App &a) {
                const QVariantList found { QVariantMap { { "name", "Pixel" }, { "hostPort", "127.0.0.1:7321" } },
                    QVariantMap { { "name", "Tablet" }, { "hostPort", "127.0.0.2:7321" } } };
                QObject *dialog = nullptr;
                return a.openPage("companionButton", "wirelessClientScreen") && (dialog = a.popup("phonesDialog"))
                    && QMetaObject::invokeMethod(dialog, "show", Q_ARG(QVariant, QVariant(found)))
                    && a.waitOpened("phonesDialog");
            },
            true },
        { QStringLiteral("device chooser"),
            [](App &a) {
                QQuickItem *chooser = a.item("deviceChooser");
                QObject *list = chooser ? chooser->property("popup").value<QObject *>() : nullptr;
                return list && QMetaObject::invokeMethod(list, "open") && a.settled();
            },
            true },
        { QStringLiteral("sort menu"),
            [](App &a) { return a.press("devicePaneSortButton") && a.waitOpened("devicePaneSortMenu"); }, true },
        { QStringLiteral("row menu"),
            [](App &a) { return a.press("more_notes.txt") && a.waitOpened("computerPaneRowMenu"); }, true },
        { QStringLiteral("places menu"),
            [](App &a) {
                return a.press("devicePanePlacesButton") && a.waitOpened("devicePanePlacesMenu")
                    && spinUntil([&] { return a.item("devicePanePlace_Music") != nullptr; }) && a.settled();
            },
            true },
        { QStringLiteral("main window, typing a path"),
            [](App &a) {
                return QMetaObject::invokeMethod(a.item("computerPane"), "typePath")
                    && spinUntil([&] { return a.item("computerPanePathField") != nullptr; }) && a.settled();
            } },
        { QStringLiteral("main window, rows selected"),
            [](App &a) {
                return a.press("check_notes.txt") && spinUntil([&] { return a.item("computerPaneSelectionBar"); })
                    && a.settled();
            } },
    };
    return list;
}

const Page &pageNamed(const QString &name)
{
    for (const Page &page : pages()) {
        if (page.name == name)
            return page;
    }
    qFatal("no page %s", qPrintable(name));
}

void addPageRows()
{
    QTest::addColumn<QString>("page");
    for (const Page &page : pages())
        QTest::newRow(qPrintable(page.name)) << page.name;
}

} // namespace

// Opens every page and popup of the application over the fakes and walks
// what a screen reader and a keyboard user meet there.
class AccessibilityTest : public QObject {
    Q_OBJECT

    // Opens the page in a window of that size; the root to walk.
    static QQuickItem *openOn(App &app, const Page &page, QSize size)
    {
        if (!app.open(size) || !page.open(app))
            return nullptr;
        return page.popup ? app.overlay() : app.window->contentItem();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        activateAccessibility();
    }

    // Names, actions and sizes of every control, and the layout at the
    // smallest window size the application supports.
    void everyPageIsUsable_data() { addPageRows(); }
    void everyPageIsUsable()
    {
        QFETCH(QString, page);
        App app;
        QQuickItem *root = openOn(app, pageNamed(page), QSize(800, 500));
        QVERIFY2(root, qPrintable("could not open " + page));
        AccessibilityWalker walker { page };
        walker.checkActions = QT_VERSION < QT_VERSION_CHECK(6, 5, 0);
        const QStringList problems = walker.problems(root) + walker.layoutProblems(root, QRectF(0, 0, 800, 500));
        for (const QString &problem : problems)
            qWarning().noquote() << problem;
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 problem(s) on %2").arg(problems.size()).arg(page)));
    }

    // The dialog a button opens answers Escape and gives the keyboard back
    // to that button; Return and Enter press a button as Space does.
    void aDialogGivesTheKeyboardBack()
    {
        App app;
        QVERIFY(app.open(QSize(1000, 700)));
        QVERIFY(app.openPage("trashButton", "trashScreen"));
        QVERIFY(spinUntil([&] { return app.item("deleteButton_old.txt") != nullptr; }));
        QQuickItem *opener = app.item("deleteButton_old.txt");
        opener->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(opener->hasActiveFocus());
        QTest::keyClick(app.window, Qt::Key_Return);
        QVERIFY(app.waitOpened("deleteDialog"));
        QVERIFY(!opener->hasActiveFocus());
        QTest::keyClick(app.window, Qt::Key_Escape);
        QVERIFY(spinUntil([&] { return !app.popup("deleteDialog")->property("visible").toBool(); }));
        QVERIFY(spinUntil([&] { return opener->hasActiveFocus(); }));
        QVERIFY(app.item("trashRow_old.txt")); // nothing was deleted

        // The same through the whole trash: Empty, then Cancel by keyboard.
        QQuickItem *empty = app.item("emptyButton");
        empty->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window, Qt::Key_Enter);
        QVERIFY(app.waitOpened("emptyDialog"));
        QObject *dialog = app.popup("emptyDialog");
        QQuickItem *cancel = findShownItem(dialog->property("footer").value<QQuickItem *>(), "cancelButton");
        QVERIFY(cancel);
        cancel->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window, Qt::Key_Space);
        QVERIFY(spinUntil([&] { return !dialog->property("visible").toBool(); }));
        QVERIFY(spinUntil([&] { return empty->hasActiveFocus(); }));
        QCOMPARE(app.graph.trashController().count(), 2);
    }

    // The walker itself: it must find what is missing, not pass everything.
    void theWalkerFindsWhatIsMissing()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
Item {
    width: 400; height: 300
    T.Button { objectName: "silent"; width: 40; height: 40 }
    T.Button { objectName: "named"; y: 50; width: 40; height: 40; text: "Go"; Accessible.name: text
               Accessible.onPressAction: clicked() }
    T.Button { objectName: "noAction"; y: 100; width: 40; height: 40; text: "Stop"; Accessible.name: text }
    T.Button { objectName: "tiny"; y: 150; width: 16; height: 16; Accessible.name: "Tiny"
               Accessible.onPressAction: clicked() }
    Text { objectName: "clickable"; x: 100; width: 60; height: 30; text: "here"
           MouseArea { anchors.fill: parent; onClicked: {} } }
    TextInput { objectName: "field"; x: 200; width: 100; height: 30 }
    ListView { objectName: "list"; x: 200; y: 100; width: 100; height: 100 }
    T.Button { objectName: "hidden"; visible: false }
    T.Button { objectName: "disabled"; enabled: false; y: 250; width: 40; height: 40 }
    Item { objectName: "pushLike"; x: 300; width: 40; height: 40; property bool checkable: true
           property bool checked: true; Accessible.role: Accessible.Button; Accessible.name: "Bold"
           Accessible.onPressAction: {} }
    Item { objectName: "checkHidden"; x: 300; y: 50; width: 40; height: 40; property bool checkable: true
           property bool checked: true; Accessible.role: Accessible.MenuItem; Accessible.name: "Wrap"
           Accessible.onPressAction: {} }
    Item { objectName: "selectionHidden"; x: 300; y: 100; width: 80; height: 40; activeFocusOnTab: true
           property bool selected: true; Accessible.role: Accessible.ListItem; Accessible.name: "Row"
           Accessible.onPressAction: {} }
    T.ProgressBar { objectName: "spinner"; x: 300; y: 150; width: 40; height: 40; indeterminate: true }
    T.RadioButton { objectName: "choice"; x: 300; y: 200; width: 40; height: 40; checkable: false; checked: true
                    Accessible.name: "Red"; Accessible.checkable: true; Accessible.onToggleAction: clicked() }
}
)",
            QUrl(QStringLiteral("qrc:/test/Walked.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        AccessibilityWalker walker { QStringLiteral("sample") };
        walker.checkActions = true;
        const QString report = walker.problems(qobject_cast<QQuickItem *>(root.get())).join('\n');
        struct Case {
            const char *item;
            const char *fault;
        };
        const Case expected[] = {
            { "silent", "has no accessible name" },
            { "silent", "has no press action handler" },
            { "noAction", "has no press action handler" },
            { "tiny", "is smaller than 24 × 24" },
            { "clickable", "has no accessible name" },
            { "field", "has no accessible name" },
            { "list", "is not named" },
            { "pushLike", "can be checked but reads as a push button" },
            { "checkHidden", "does not expose whether it is checked" },
            { "selectionHidden", "does not expose whether it is selected" },
            { "spinner", "is not named" },
        };
        const QStringList lines = report.split('\n');
        for (const Case &c : expected) {
            const bool hit = std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
                return line.startsWith(QLatin1String("sample: ")) && line.contains(QLatin1String(c.item))
                    && line.contains(QString::fromUtf8(c.fault));
            });
            QVERIFY2(hit, qPrintable(QStringLiteral("%1 %2 not reported in:\n%3").arg(c.item, c.fault, report)));
        }
        for (const char *fine : { "named", "hidden", "disabled", "choice" })
            QVERIFY2(!report.contains(QStringLiteral("sample: %1 ").arg(QLatin1String(fine))), qPrintable(report));

        // Overlapping controls and text cut without an ellipsis.
        QQmlComponent crowded(&engine);
        crowded.setData(R"(
import QtQuick
import QtQuick.Templates as T
Item {
    width: 300; height: 100
    T.Button { objectName: "first"; width: 60; height: 40 }
    T.Button { objectName: "second"; x: 30; width: 60; height: 40 }
    T.Button { objectName: "third"; x: 280; width: 60; height: 40 }
    Text { objectName: "squeezed"; y: 50; width: 20; text: "a long line of text" }
    Text { objectName: "elided"; y: 70; width: 20; text: "a long line of text"; elide: Text.ElideRight }
}
)",
            QUrl(QStringLiteral("qrc:/test/Crowded.qml")));
        std::unique_ptr<QObject> crowdedRoot(crowded.create());
        QVERIFY2(crowdedRoot, qPrintable(crowded.errorString()));
        // Laid out as on screen: text measures itself in a window.
        QQuickWindow window;
        window.resize(300, 100);
        qobject_cast<QQuickItem *>(crowdedRoot.get())->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString layout
            = AccessibilityWalker { QStringLiteral("sample") }
                  .layoutProblems(qobject_cast<QQuickItem *>(crowdedRoot.get()), QRectF(0, 0, 300, 100))
                  .join('\n');
        QVERIFY2(
            layout.contains(QStringLiteral("first (QQuickButton) overlaps second (QQuickButton)")), qPrintable(layout));
        QVERIFY2(layout.contains(QStringLiteral("third (QQuickButton) lies outside the window")), qPrintable(layout));
        QVERIFY2(layout.contains(QStringLiteral("squeezed (QQuickText) “a long line of text”")), qPrintable(layout));
        QVERIFY2(layout.contains(QStringLiteral("spills out of its box")), qPrintable(layout));
        QVERIFY2(!layout.contains(QStringLiteral("elided")), qPrintable(layout));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
