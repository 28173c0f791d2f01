#include "features/browser/transfers/transfer_controller.h"
#include "support/browser_fixture.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPhone = QStringLiteral("P1");

QStringList shownNames(const PaneController &pane)
{
    QStringList names;
    for (const FileEntry &entry : pane.shownEntries())
        names << entry.name;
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

// The filter and the hidden-files choice over real panes: what is shown is
// what selection, copies and the settings store act on.
class PaneFilteringTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Rows the filter hides leave the selection, select-all takes the shown
    // rows, and a copy of the selection carries exactly those.
    void selectionActsOnlyOnShownRows()
    {
        FakeAdb fake;
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        const QString storage = fake.storage(kPhone);
        for (const char *name :
            { "IMG_2024_01.jpg", "img_2024_02.JPG", "IMG_2023_12.jpg", "notes.txt", ".hidden_2024" })
            writeFile(storage + QStringLiteral("/DCIM/") + QLatin1String(name), name);
        BrowserFixture graph;
        QVERIFY(graph.settle());
        PaneController &device = graph.device();
        runTask(device.navigate(QStringLiteral("/sdcard/DCIM")));
        QCOMPARE(device.totalCount(), 4);
        QCOMPARE(device.value().entries.size(), 5); // the listing itself keeps every name

        device.selectAll();
        QCOMPARE(selectedNames(device),
            (QStringList { "IMG_2023_12.jpg", "IMG_2024_01.jpg", "img_2024_02.JPG", "notes.txt" }));
        device.setFilter(QStringLiteral("2024"));
        QCOMPARE(shownNames(device), (QStringList { "IMG_2024_01.jpg", "img_2024_02.JPG" }));
        QCOMPARE(device.shownCount(), 2);
        QCOMPARE(device.entries()->count(), 2);
        QCOMPARE(selectedNames(device), (QStringList { "IMG_2024_01.jpg", "img_2024_02.JPG" }));

        // Clearing the filter does not bring the dropped rows back into the selection.
        device.setFilter(QString());
        QCOMPARE(device.shownCount(), 4);
        QCOMPARE(device.selectedCount(), 2);
        device.clearSelection();
        device.setFilter(QStringLiteral("IMG_2024"));
        device.selectAll();
        QCOMPARE(device.selectedCount(), 2);
        // A row the filter hides cannot be selected behind the user's back either.
        device.toggleSelect(QStringLiteral("/sdcard/DCIM/notes.txt"));
        QCOMPARE(device.selectedCount(), 2);

        TransferController &transfers = graph.container.get<TransferController>();
        const QString target = graph.home.path() + QStringLiteral("/Pictures");
        QDir().mkpath(target);
        runTask(graph.computer().navigate(target));
        transfers.transferSelection(true, false);
        QVERIFY(spinUntil([&] { return transfers.done(); }, 20000));
        QVERIFY(!transfers.value()->error);
        QCOMPARE(
            QDir(target).entryList(QDir::Files | QDir::Hidden), (QStringList { "IMG_2024_01.jpg", "img_2024_02.JPG" }));
    }

    void navigationClearsTheFilter()
    {
        FakeAdb fake;
        BrowserFixture graph;
        writeFile(graph.home.path() + QStringLiteral("/Docs/plan.txt"), "p");
        writeFile(graph.home.path() + QStringLiteral("/Docs/Inner/list.txt"), "l");
        PaneController &pane = graph.computer();
        runTask(pane.navigate(graph.home.path() + QStringLiteral("/Docs")));

        pane.setFilter(QStringLiteral("pl"));
        QCOMPARE(shownNames(pane), QStringList { "plan.txt" });
        runTask(pane.refresh()); // the same folder: the filter stays
        QCOMPARE(pane.filter(), QStringLiteral("pl"));
        QCOMPARE(shownNames(pane), QStringList { "plan.txt" });

        pane.setFilter(QStringLiteral("inn"));
        runTask(pane.navigate(graph.home.path() + QStringLiteral("/Docs/Inner")));
        QCOMPARE(pane.filter(), QString());
        QCOMPARE(shownNames(pane), QStringList { "list.txt" });
        pane.setFilter(QStringLiteral("zzz"));
        QCOMPARE(pane.shownCount(), 0);
        pane.goUp();
        QVERIFY(spinUntil([&] { return pane.path().endsWith(QLatin1String("/Docs")) && !pane.loading(); }));
        QCOMPARE(pane.filter(), QString());
        QCOMPARE(shownNames(pane), (QStringList { "Inner", "plan.txt" }));
    }

    // Each side keeps its own choice in the settings store, and the next run
    // starts with it; the app's trash folder stays out of sight regardless.
    void hiddenFilesChoiceIsRememberedPerSide()
    {
        FakeAdb fake;
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        const QString storage = fake.storage(kPhone);
        writeFile(storage + QStringLiteral("/.nomedia"), "");
        writeFile(storage + QStringLiteral("/.AndroidTarnwickTrash/1_a.txt"), "trashed");
        writeFile(storage + QStringLiteral("/a.txt"), "a");
        QTemporaryDir prefsFolder;
        const QString prefs = prefsFolder.filePath(QStringLiteral("prefs.ini"));
        {
            BrowserFixture graph(FakeAdb::executable(), prefs);
            writeFile(graph.home.path() + QStringLiteral("/Projects/.profile"), "p");
            writeFile(graph.home.path() + QStringLiteral("/Projects/b.txt"), "b");
            QVERIFY(graph.settle());
            runTask(graph.computer().navigate(graph.home.path() + QStringLiteral("/Projects")));
            QVERIFY(!graph.computer().showHidden());
            QCOMPARE(shownNames(graph.computer()), QStringList { "b.txt" });
            QCOMPARE(shownNames(graph.device()), QStringList { "a.txt" });

            graph.computer().setShowHidden(true);
            QCOMPARE(shownNames(graph.computer()), (QStringList { ".profile", "b.txt" }));
            QCOMPARE(shownNames(graph.device()), QStringList { "a.txt" });
            QVERIFY(spinUntil([&] { return readFile(prefs).contains("show_hidden_computer=true"); }));
        }
        BrowserFixture graph(FakeAdb::executable(), prefs);
        writeFile(graph.home.path() + QStringLiteral("/Projects/.profile"), "p");
        QVERIFY(graph.settle());
        runTask(graph.computer().navigate(graph.home.path() + QStringLiteral("/Projects")));
        QVERIFY(graph.computer().showHidden());
        QVERIFY(!graph.device().showHidden());
        QCOMPARE(shownNames(graph.computer()), QStringList { ".profile" });
        QCOMPARE(shownNames(graph.device()), QStringList { "a.txt" });

        graph.device().setShowHidden(true);
        QCOMPARE(shownNames(graph.device()), (QStringList { ".nomedia", "a.txt" }));
        QVERIFY(spinUntil([&] { return readFile(prefs).contains("show_hidden_device=true"); }));
        graph.device().setShowHidden(false);
        QCOMPARE(shownNames(graph.device()), QStringList { "a.txt" });
        QVERIFY(spinUntil([&] { return readFile(prefs).contains("show_hidden_device=false"); }));
    }
};

QTEST_GUILESS_MAIN(PaneFilteringTest)
#include "tst_pane_filtering.moc"
