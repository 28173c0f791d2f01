#include "app/app_setup.h"
#include "support/window_fixture.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPhone = QStringLiteral("P1");

} // namespace

// Filtering a pane by typing, in the real main window over the fake adb.
class PaneFilterTest : public QObject {
    Q_OBJECT

    struct Window : OwnFakeAdb, WindowFixture {
        Window()
        {
            fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
            for (const char *name :
                { "IMG_20240101.jpg", "IMG_20230101.jpg", "Old trip 2024.jpg", "trip notes.txt", ".nomedia" })
                writeFile(fake.storage(kPhone) + QStringLiteral("/DCIM/") + QLatin1String(name), name);
        }

        bool open()
        {
            if (!load() || !graph.settle())
                return false;
            runTask(graph.device().navigate(QStringLiteral("/sdcard/DCIM/")));
            list = item("devicePaneList");
            return list && spinUntil([&] { return rowShown("IMG_20230101.jpg"); });
        }
        bool rowShown(const QString &name) const { return findShownItem(list, "entry_" + name) != nullptr; }
        // The rows drawn, top to bottom.
        QStringList rows()
        {
            QStringList names;
            for (int row = 0; row < graph.device().shownCount(); ++row) {
                const QString name = graph.device().shownEntries().at(row).name;
                if (rowShown(name))
                    names << name;
            }
            return names;
        }
        int currentRow() const { return list->property("currentIndex").toInt(); }
        bool showHiddenChecked() const
        {
            QObject *menu = window->findChild<QObject *>("devicePaneSortMenu");
            for (int i = 0; menu && i < menu->property("count").toInt(); ++i) {
                QQuickItem *entry = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
                if (entry && entry->objectName() == "devicePaneShowHidden")
                    return entry->property("checked").toBool();
            }
            return false;
        }

        QQuickItem *list = nullptr;
    };

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void typingInTheListFiltersItAndEscClears()
    {
        Window w;
        QVERIFY(w.open());
        QVERIFY(!w.item("devicePaneFilterField"));
        w.list->forceActiveFocus();

        w.type(QStringLiteral("2024"));
        QCOMPARE(w.graph.device().filter(), QStringLiteral("2024"));
        QVERIFY(w.item("devicePaneFilterField")->hasActiveFocus());
        QCOMPARE(w.text("devicePaneFilterField"), QStringLiteral("2024"));
        QVERIFY(spinUntil([&] { return w.rows() == QStringList { "IMG_20240101.jpg", "Old trip 2024.jpg" }; }));
        QVERIFY(spinUntil([&] { return !w.rowShown("IMG_20230101.jpg"); }));
        QCOMPARE(w.text("devicePaneFilterCount"), QStringLiteral("2 of 4"));
        // The other pane is not filtered.
        QVERIFY(w.graph.computer().filter().isEmpty());

        QTest::keyClick(w.window, Qt::Key_Escape);
        QVERIFY(w.graph.device().filter().isEmpty());
        QVERIFY(w.list->hasActiveFocus());
        QVERIFY(!w.item("devicePaneFilterField"));
        QVERIFY(spinUntil([&] { return w.rowShown("IMG_20230101.jpg") && w.rowShown("trip notes.txt"); }));

        // Type-ahead: the current row is the first name that starts with the text.
        w.type(QStringLiteral("TRIP"));
        QCOMPARE(w.graph.device().shownCount(), 2);
        QCOMPARE(w.currentRow(), 1);
        // Down goes back to the list with the filter kept; opening a folder clears it.
        QTest::keyClick(w.window, Qt::Key_Down);
        QVERIFY(w.list->hasActiveFocus());
        QCOMPARE(w.graph.device().filter(), QStringLiteral("TRIP"));
        w.graph.device().goUp();
        QVERIFY(spinUntil([&] { return w.graph.device().path() == "/sdcard/" && !w.graph.device().loading(); }));
        QVERIFY(w.graph.device().filter().isEmpty());
        QVERIFY(!w.item("devicePaneFilterField"));
    }

    void shortcutsOpenTheFilterAndShowHiddenFiles()
    {
        Window w;
        QVERIFY(w.open());
        w.list->forceActiveFocus();
        QTest::keyClick(w.window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(spinUntil(
            [&] { return w.item("devicePaneFilterField") && w.item("devicePaneFilterField")->hasActiveFocus(); }));
        QCOMPARE(w.text("devicePaneFilterCount"), QStringLiteral("4 of 4"));
        w.type(QStringLiteral("zz"));
        QCOMPARE(w.text("devicePaneFilterCount"), QStringLiteral("0 of 4"));
        QVERIFY(w.item("devicePaneFilterClear"));
        QVERIFY(QMetaObject::invokeMethod(w.item("devicePaneFilterClear"), "clicked"));
        QVERIFY(w.graph.device().filter().isEmpty());

        QVERIFY(!w.rowShown(".nomedia"));
        QTest::keyClick(w.window, Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(w.graph.device().showHidden());
        QVERIFY(!w.graph.computer().showHidden());
        QVERIFY(spinUntil([&] { return w.rowShown(".nomedia"); }));
        QVERIFY(w.showHiddenChecked());
        QTest::keyClick(w.window, Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!w.graph.device().showHidden());
        QVERIFY(!w.showHiddenChecked());
    }
};

QTEST_MAIN(PaneFilterTest)
#include "tst_pane_filter.moc"
