#include "app/app_setup.h"
#include "features/shell/message_bar.h"
#include "support/window_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QByteArray kWindow = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 900
    height: 700
    visible: true
    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: Item { objectName: "home" }
    }
    function openTrash() { stack.push("qrc:/Tarnwick/Trash/TrashScreen.qml") }
}
)";

} // namespace

class TrashScreenTest : public QObject {
    Q_OBJECT

    // No phone: the computer side is enough here.
    struct Screen : OwnFakeAdb, WindowFixture {
        bool open() { return load(kWindow) && QMetaObject::invokeMethod(window, "openTrash") && item("trashScreen"); }
        QString popupMessage(const QString &popup) const
        {
            return window->findChild<QObject *>(popup)->property("message").toString();
        }
        FileEntry trashFile(const QString &relative, const QByteArray &bytes)
        {
            const QString path = graph.home.path() + QLatin1Char('/') + relative;
            writeFile(path, bytes);
            const FileEntry entry { path, QFileInfo(path).fileName(), false, FileLocation::computer, bytes.size(),
                std::nullopt };
            if (!runTask(graph.trashController().trash(entry)))
                throw std::runtime_error("could not trash " + path.toStdString());
            return entry;
        }
    };

    static bool press(QQuickItem *target)
    {
        if (!target || !target->isEnabled())
            return false;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(target);
        if (!iface || !iface->actionInterface())
            return false;
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }

    static QString accessibleName(QQuickItem *target)
    {
        QAccessibleInterface *iface = target ? QAccessible::queryAccessibleInterface(target) : nullptr;
        return iface ? iface->text(QAccessible::Name) : QString();
    }

private slots:
    void emptyTrash()
    {
        Screen screen;
        QVERIFY(screen.open());
        QCOMPARE(screen.text("pageTitle"), QStringLiteral("Trash"));
        QCOMPARE(screen.text("emptyText"), QStringLiteral("Trash is empty"));
        QVERIFY(!screen.item("emptyButton"));
        QVERIFY(!screen.item("trashList"));
    }

    // A row per item, newest first; restore takes the row away and the file
    // shows again in the computer pane.
    void restoreRemovesTheRow()
    {
        Screen screen;
        PaneController &pane = screen.graph.computer();
        QDir().mkpath(screen.graph.home.path() + QStringLiteral("/Docs"));
        runTask(pane.navigate(screen.graph.home.path() + QStringLiteral("/Docs")));
        screen.trashFile(QStringLiteral("Docs/report.pdf"), QByteArray(2048, 'r'));
        screen.trashFile(QStringLiteral("Docs/a \"b\" c"), "quoted");
        QVERIFY(screen.open());
        QVERIFY(spinUntil([&] { return screen.item("trashRow_report.pdf") != nullptr; }));
        QVERIFY(!screen.item("emptyText"));

        QQuickItem *row = screen.item("trashRow_report.pdf");
        QCOMPARE(findItem(row, "trashRowPlace")->property("text").toString(),
            QStringLiteral("Computer · ") + screen.graph.home.path() + QStringLiteral("/Docs/report.pdf"));
        QVERIFY2(findItem(row, "trashRowDetails")
                     ->property("text")
                     .toString()
                     .startsWith(QStringLiteral("2.0 KB · Trashed ")),
            qPrintable(findItem(row, "trashRowDetails")->property("text").toString()));
        QQuickItem *restore = screen.item("restoreButton_report.pdf");
        QCOMPARE(restore->property("toolTip").toString(), QStringLiteral("Restore"));
        QCOMPARE(accessibleName(restore), QStringLiteral("Restore report.pdf"));
        QCOMPARE(accessibleName(screen.item("deleteButton_report.pdf")), QStringLiteral("Delete forever report.pdf"));

        QVERIFY(press(restore));
        QVERIFY(spinUntil([&] { return !screen.item("trashRow_report.pdf"); }));
        QVERIFY(screen.item("trashRow_a \"b\" c"));
        QCOMPARE(readFile(screen.graph.home.path() + QStringLiteral("/Docs/report.pdf")), QByteArray(2048, 'r'));
        QVERIFY(spinUntil([&] { return entryNames(pane).contains(QStringLiteral("report.pdf")); }));

        // Delete forever asks first, naming the item as it is.
        QVERIFY(press(screen.item("deleteButton_a \"b\" c")));
        QVERIFY(spinUntil([&] { return screen.popupOpen("deleteDialog"); }));
        QCOMPARE(screen.popupMessage("deleteDialog"),
            QStringLiteral("Permanently delete \"a \"b\" c\"? This cannot be undone."));
        QVERIFY(press(screen.inPopup("deleteDialog", "confirmButton")));
        QVERIFY(spinUntil([&] { return screen.item("emptyText") != nullptr; }));
        QVERIFY(!screen.item("emptyButton"));
        QVERIFY(QDir(screen.graph.trash->trashDir()).isEmpty());
    }

    void emptyAsksWithTheCount()
    {
        Screen screen;
        for (const char *name : { "one.txt", "two.txt", "three.txt" })
            screen.trashFile(QLatin1String(name), name);
        QVERIFY(screen.open());
        QVERIFY(spinUntil([&] { return screen.item("emptyButton") != nullptr; }));

        QVERIFY(press(screen.item("emptyButton")));
        QVERIFY(spinUntil([&] { return screen.popupOpen("emptyDialog"); }));
        QCOMPARE(screen.window->findChild<QObject *>("emptyDialog")->property("title").toString(),
            QStringLiteral("Empty trash?"));
        QCOMPARE(screen.popupMessage("emptyDialog"), QStringLiteral("Permanently delete all 3 item(s)?"));
        QVERIFY(press(screen.inPopup("emptyDialog", "cancelButton")));
        QVERIFY(spinUntil([&] { return !screen.popupOpen("emptyDialog"); }));
        QCOMPARE(screen.graph.trashController().count(), 3);

        QVERIFY(press(screen.item("emptyButton")));
        QVERIFY(spinUntil([&] { return screen.popupOpen("emptyDialog"); }));
        QVERIFY(press(screen.inPopup("emptyDialog", "confirmButton")));
        QVERIFY(spinUntil([&] { return screen.item("emptyText") != nullptr; }));
        QVERIFY(QDir(screen.graph.trash->trashDir()).isEmpty());
    }

    // Enter restores the current row, Delete asks first; a failure is told.
    void keyboard()
    {
        Screen screen;
        screen.trashFile(QStringLiteral("older.txt"), "older");
        screen.trashFile(QStringLiteral("newer.txt"), "newer");
        QVERIFY(screen.open());
        QQuickItem *list = nullptr;
        QVERIFY(spinUntil([&] { return (list = screen.item("trashList")) != nullptr; }));
        list->forceActiveFocus();
        QCOMPARE(list->property("currentIndex").toInt(), 0);

        QTest::keyClick(screen.window, Qt::Key_Down);
        QTest::keyClick(screen.window, Qt::Key_Delete);
        QVERIFY(spinUntil([&] { return screen.popupOpen("deleteDialog"); }));
        QVERIFY(screen.popupMessage("deleteDialog").contains(QStringLiteral("\"older.txt\"")));
        QVERIFY(press(screen.inPopup("deleteDialog", "cancelButton")));
        QVERIFY(spinUntil([&] { return !screen.popupOpen("deleteDialog"); }));

        list->forceActiveFocus();
        QTest::keyClick(screen.window, Qt::Key_Up);
        QTest::keyClick(screen.window, Qt::Key_Return);
        QVERIFY(spinUntil([&] { return !screen.item("trashRow_newer.txt"); }));
        QCOMPARE(readFile(screen.graph.home.path() + QStringLiteral("/newer.txt")), QByteArray("newer"));
        MessageBar &messages = screen.graph.container.get<MessageBar>();
        // The restore says where the item went.
        QVERIFY(spinUntil([&] { return !messages.texts().isEmpty(); }));
        QCOMPARE(messages.texts().first(), QStringLiteral("Restored to ") + screen.graph.home.path() + "/newer.txt");
        messages.removeAll();

        // Removed from the trash folder behind the app's back: the row says
        // so, and a restore tells why it cannot be.
        const TrashItem older = screen.graph.trashController().value().first();
        QVERIFY(QFile::remove(older.trashedPath));
        runTask(screen.graph.trashController().settle());
        QVERIFY(spinUntil([&] {
            QQuickItem *row = screen.item("trashRow_older.txt");
            return row
                && findItem(row, "trashRowDetails")->property("text").toString().endsWith(QStringLiteral(" · missing"));
        }));
        list->forceActiveFocus();
        QTest::keyClick(screen.window, Qt::Key_Return);
        QVERIFY(spinUntil([&] { return !messages.texts().isEmpty(); }));
        QVERIFY2(messages.texts().first().startsWith(QStringLiteral("Could not restore \"older.txt\": ")),
            qPrintable(messages.texts().first()));
        QVERIFY(screen.item("trashRow_older.txt"));
    }
};

QTEST_MAIN(TrashScreenTest)
#include "tst_trash_screen.moc"
