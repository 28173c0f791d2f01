#include "app/app_setup.h"
#include "support/window_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kPhone = QStringLiteral("P1");
}

// "Search phone…" in the real main window over the fake adb, driven as a
// person does: the pane's button or the shortcut, typing, Enter, clicks.
class PhoneSearchScreenTest : public QObject {
    Q_OBJECT

    struct Window : OwnFakeAdb, WindowFixture {
        Window()
        {
            fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        }

        bool open() { return load() && graph.settle(); }
        QObject *panel() const { return window->findChild<QObject *>(QStringLiteral("phoneSearchPanel")); }
        bool panelOpen() const { return panel() && panel()->property("opened").toBool(); }
        QQuickItem *inPanel(const QString &name) const
        {
            for (const char *part : { "contentItem", "header", "footer" }) {
                if (QQuickItem *found = findShownItem(panel()->property(part).value<QQuickItem *>(), name))
                    return found;
            }
            return nullptr;
        }
        QString panelText(const QString &name) const
        {
            QQuickItem *found = inPanel(name);
            return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
        }
        // Types into the field and presses Enter there, as a person does.
        bool searchFor(const QString &text)
        {
            QQuickItem *field = inPanel(QStringLiteral("phoneSearchField"));
            if (!field || !spinUntil([field] { return field->hasActiveFocus(); }))
                return false;
            field->setProperty("text", QString());
            for (const QChar c : text)
                QTest::keyClick(window, c.toLatin1());
            QTest::keyClick(window, Qt::Key_Return);
            return true;
        }
        bool searchEnded(const QString &count)
        {
            return spinUntil(
                [&] {
                    return panelText(QStringLiteral("phoneSearchCount")) == count
                        && !inPanel(QStringLiteral("phoneSearchBusy"));
                },
                15000);
        }
        QString phone(const QString &relative) const { return fake.storage(kPhone) + QLatin1Char('/') + relative; }
        PaneController &device() { return graph.device(); }
    };

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void findsNotesAndOpensItsFolderWithItSelected()
    {
        Window w;
        writeFile(w.phone("Documents/Projects/notes.txt"), "meeting");
        writeFile(w.phone("Download/other.txt"), "x");
        writeFile(w.phone("Old Notes/keep.txt"), "x");
        writeFile(w.phone(".AndroidTarnwickTrash/notes.txt"), "trashed");
        QVERIFY(w.open());
        QVERIFY(spinUntil([&] { return w.device().path() == "/sdcard/" && !w.device().loading(); }));

        QQuickItem *button = w.item(QStringLiteral("devicePaneSearchButton"));
        QVERIFY(button);
        QCOMPARE(button->property("toolTip").toString(), QStringLiteral("Search phone…"));
        QVERIFY(w.press(button));
        QVERIFY(spinUntil([&] { return w.panelOpen(); }));
        QCOMPARE(w.panelText(QStringLiteral("phoneSearchFolder")), QStringLiteral("In /sdcard/"));

        QVERIFY(w.searchFor(QStringLiteral("notes")));
        QVERIFY(w.searchEnded(QStringLiteral("2 found")));
        // Rows are made on the next frame.
        QVERIFY(spinUntil([&] {
            return w.inPanel(QStringLiteral("searchResult_Old Notes"))
                && w.inPanel(QStringLiteral("searchResult_notes.txt"));
        }));
        QCOMPARE(w.panelText(QStringLiteral("searchFolder_notes.txt")), QStringLiteral("/sdcard/Documents/Projects"));
        QCOMPARE(w.panelText(QStringLiteral("phoneSearchNote")), QStringLiteral("<no phoneSearchNote>"));

        // Down from the field into the results, to notes.txt, and Enter.
        QQuickItem *results = w.inPanel(QStringLiteral("phoneSearchResults"));
        QTest::keyClick(w.window, Qt::Key_Down);
        QVERIFY(spinUntil([&] { return results->hasActiveFocus(); }));
        QCOMPARE(results->property("currentIndex").toInt(), 0);
        const int row = w.inPanel(QStringLiteral("searchResult_notes.txt"))->property("index").toInt();
        for (int i = 0; i < row; ++i)
            QTest::keyClick(w.window, Qt::Key_Down);
        QTest::keyClick(w.window, Qt::Key_Return);

        QVERIFY(spinUntil([&] { return !w.panelOpen(); }));
        QVERIFY(spinUntil([&] {
            return w.device().path() == "/sdcard/Documents/Projects/" && !w.device().loading()
                && w.device().value().selected
                == QSet<QString> { QStringLiteral("/sdcard/Documents/Projects/notes.txt") };
        }));
        QQuickItem *list = w.item(QStringLiteral("devicePaneList"));
        QVERIFY(spinUntil([&] { return list->property("currentIndex").toInt() == 0 && list->hasActiveFocus(); }));

        // The shortcut brings the results back; one goes to the computer from there.
        QTest::keyClick(w.window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(spinUntil([&] { return w.panelOpen(); }));
        QCOMPARE(w.panelText(QStringLiteral("phoneSearchCount")), QStringLiteral("2 found"));
        QVERIFY(w.press(w.inPanel(QStringLiteral("searchCopy_notes.txt"))));
        QVERIFY(spinUntil([&] { return readFile(w.graph.home.path() + "/notes.txt") == "meeting"; }, 15000));
    }

    void saysWhenNothingIsFoundWhenItFailsAndStopsAtOnce()
    {
        Window w;
        writeFile(w.phone("Music/song.mp3"), "x");
        QVERIFY(w.open());
        QVERIFY(w.press(w.item(QStringLiteral("devicePaneSearchButton"))));
        QVERIFY(spinUntil([&] { return w.panelOpen(); }));

        QVERIFY(w.searchFor(QStringLiteral("notes")));
        QVERIFY(w.searchEnded(QStringLiteral("0 found")));
        QCOMPARE(
            w.panelText(QStringLiteral("phoneSearchEmpty")), QStringLiteral("No name under /sdcard/ holds “notes”"));

        w.fake.fail(
            QStringLiteral("shell-find"), 1, QStringLiteral("/system/bin/sh: find: inaccessible or not found\n"));
        QVERIFY(w.searchFor(QStringLiteral("song")));
        QVERIFY(spinUntil([&] {
            return w.panelText(QStringLiteral("phoneSearchError"))
                == QStringLiteral(
                    "Could not search /sdcard/: find failed: /system/bin/sh: find: inaccessible or not found");
        }));
        w.fake.clearFailure(QStringLiteral("shell-find"));

        // A phone still searching: the results so far show, Stop ends adb.
        writeFile(w.fake.home() + QStringLiteral("/linger/shell-find"), "60");
        QVERIFY(w.searchFor(QStringLiteral("song")));
        QVERIFY(
            spinUntil([&] { return w.panelText(QStringLiteral("phoneSearchCount")) == QStringLiteral("1 found"); }));
        QVERIFY(w.inPanel(QStringLiteral("phoneSearchBusy")));
        QVERIFY(w.press(w.inPanel(QStringLiteral("phoneSearchStop"))));
        QCOMPARE(w.panelText(QStringLiteral("phoneSearchNote")), QStringLiteral("Stopped"));
        QVERIFY(!w.inPanel(QStringLiteral("phoneSearchBusy")));
        QVERIFY(spinUntil([&] { return w.inPanel(QStringLiteral("searchResult_song.mp3")) != nullptr; }));
        const qint64 pid = readFile(w.fake.home() + QStringLiteral("/linger/shell-find.pid")).toLongLong();
        QVERIFY(pid > 0);
        QVERIFY(spinUntil([pid] { return ::kill(pid_t(pid), 0) != 0; }));
        QFile::remove(w.fake.home() + QStringLiteral("/linger/shell-find"));
    }
};

QTEST_MAIN(PhoneSearchScreenTest)
#include "tst_phone_search.moc"
