#include "features/shell/message_bar.h"
#include "support/browser_fixture.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// A wrapper in front of the fake adb that makes `ls` of chosen phones slow.
QString slowListingAdb(const QString &folder, const QStringList &slowSerials)
{
    QString cases;
    for (const QString &serial : slowSerials)
        cases += QStringLiteral("  *'-s %1 shell ls '*) sleep 1 ;;\n").arg(serial);
    const QString script
        = QStringLiteral("#!/bin/sh\ncase \" $* \" in\n%1esac\nexec '%2' \"$@\"\n").arg(cases, FakeAdb::executable());
    const QString path = folder + QStringLiteral("/adb");
    writeFile(path, script.toUtf8());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

class PanesTest : public QObject {
    Q_OBJECT
private slots:
    void computerPaneBrowsesHome()
    {
        FakeAdb fake;
        BrowserFixture graph;
        writeFile(graph.home.path() + QStringLiteral("/Docs/b.txt"), "bb");
        writeFile(graph.home.path() + QStringLiteral("/Docs/a.txt"), "a");
        PaneController &pane = graph.computer();
        QCOMPARE(pane.path(), graph.home.path());
        QVERIFY(spinUntil([&] { return !pane.loading(); }));
        QVERIFY(entryNames(pane).contains(QStringLiteral("Docs")));

        runTask(pane.navigate(graph.home.path() + QStringLiteral("/Docs")));
        QCOMPARE(entryNames(pane), (QStringList { "a.txt", "b.txt" }));
        pane.setSort(SortKey::size);
        QCOMPARE(entryNames(pane), (QStringList { "a.txt", "b.txt" }));
        pane.setSort(SortKey::size); // the same key again flips the direction
        QVERIFY(!pane.sortAsc());
        QCOMPARE(entryNames(pane), (QStringList { "b.txt", "a.txt" }));
        pane.setSort(SortKey::name); // another key: ascending
        QVERIFY(pane.sortAsc());

        pane.toggleSelect(pane.value().entries.at(1).path);
        QCOMPARE(pane.value().selectedEntries().size(), 1);
        pane.selectAll();
        QCOMPARE(pane.selectedCount(), 2);
        QCOMPARE(pane.entries()->data(pane.entries()->index(0), EntryListModel::SelectedRole), QVariant(true));
        pane.clearSelection();
        QCOMPARE(pane.selectedCount(), 0);

        pane.goUp();
        QVERIFY(spinUntil([&] { return pane.path() == graph.home.path() && !pane.loading(); }));

        // A folder that cannot be read shows its path empty with the reason,
        // never the entries of the folder shown before.
        pane.selectAll();
        runTask(pane.navigate(graph.home.path() + QStringLiteral("/missing")));
        QCOMPARE(pane.path(), graph.home.path() + QStringLiteral("/missing"));
        QVERIFY(pane.error().contains(QStringLiteral("missing")));
        QVERIFY(entryNames(pane).isEmpty());
        QCOMPARE(pane.selectedCount(), 0);
    }

    void renamesNeverReplaceAnExistingItem()
    {
        FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        writeFile(fake.storage(QStringLiteral("P1")) + QStringLiteral("/a.txt"), "phone a");
        writeFile(fake.storage(QStringLiteral("P1")) + QStringLiteral("/b.txt"), "phone b");
        BrowserFixture graph;
        writeFile(graph.home.path() + QStringLiteral("/a.txt"), "computer a");
        writeFile(graph.home.path() + QStringLiteral("/b.txt"), "computer b");
        QVERIFY(graph.settle());

        for (PaneController *pane : { &graph.computer(), &graph.device() }) {
            const FileEntry a = entryNamed(*pane, QStringLiteral("a.txt"));
            QSignalSpy failed(pane, &PaneController::operationFailed);
            pane->renameEntry(a.path, QStringLiteral("b.txt"));
            QVERIFY(spinUntil([&] { return failed.count() == 1; }));
            pane->makeFolder(QStringLiteral("a.txt"));
            QVERIFY(spinUntil([&] { return failed.count() == 2; }));
            QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("b.txt")),
                qPrintable(failed.at(0).at(0).toString()));
        }
        QCOMPARE(readFile(graph.home.path() + QStringLiteral("/a.txt")), QByteArray("computer a"));
        QCOMPARE(readFile(graph.home.path() + QStringLiteral("/b.txt")), QByteArray("computer b"));
        QCOMPARE(readFile(fake.storage(QStringLiteral("P1")) + QStringLiteral("/a.txt")), QByteArray("phone a"));
        QCOMPARE(readFile(fake.storage(QStringLiteral("P1")) + QStringLiteral("/b.txt")), QByteArray("phone b"));

        // A free name works on both sides, and the pane refreshes.
        PaneController &device = graph.device();
        runTask(device.rename(device.value().entries.first(), QStringLiteral("c d.txt")));
        QVERIFY(entryNames(device).contains(QStringLiteral("c d.txt")));
        runTask(device.createFolder(QStringLiteral("New folder")));
        QVERIFY(QFileInfo(fake.storage(QStringLiteral("P1")) + QStringLiteral("/New folder")).isDir());
        // Renaming to the same name or blanks does nothing.
        fake.clearLog();
        runTask(device.rename(device.value().entries.last(), QStringLiteral("   ")));
        QVERIFY(fake.log().isEmpty());
    }

    void batchRename()
    {
        FakeAdb fake;
        BrowserFixture graph;
        for (int i = 1; i <= 10; ++i)
            writeFile(graph.home.path() + QStringLiteral("/pics/img%1.JPG").arg(i, 2, 10, QLatin1Char('0')), "x");
        QDir().mkpath(graph.home.path() + QStringLiteral("/pics/my.folder"));
        PaneController &pane = graph.computer();
        runTask(pane.navigate(graph.home.path() + QStringLiteral("/pics")));
        QList<FileEntry> files = pane.value().entries;
        const FileEntry folder = files.takeFirst();
        runTask(pane.batchRename(files, QStringLiteral("{n}")));
        QStringList expected;
        for (int i = 1; i <= 10; ++i)
            expected << QStringLiteral("%1.JPG").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(entryNames(pane).mid(1), expected);
        runTask(pane.batchRename({ folder }, QStringLiteral("{name}-{n}")));
        QCOMPARE(entryNames(pane).first(), QStringLiteral("my.folder-1"));
    }

    void devicePaneShowsCacheThenLive()
    {
        FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        writeFile(fake.storage(QStringLiteral("P1")) + QStringLiteral("/DCIM/live.jpg"), "live");
        BrowserFixture graph;
        QVERIFY(graph.settle());
        PaneController &pane = graph.device();
        QCOMPARE(pane.path(), QStringLiteral("/sdcard/"));
        QVERIFY(entryNames(pane).contains(QStringLiteral("DCIM")));

        FileEntry stale { QStringLiteral("/sdcard/DCIM/old.jpg"), QStringLiteral("old.jpg"), false,
            FileLocation::device, 3, std::nullopt };
        graph.cache->cacheDir(QStringLiteral("adb:H1"), QStringLiteral("/sdcard/DCIM/"), { stale });

        QList<PaneState> seen;
        connect(&pane, &state::HolderBase::changed, this, [&] { seen.append(pane.value()); });
        runTask(pane.navigate(QStringLiteral("/sdcard/DCIM"))); // the "/" is added
        // While the cache is read on its thread the old folder stays, marked loading;
        // the new folder's first state is its cached listing.
        const auto firstNew = std::find_if(
            seen.cbegin(), seen.cend(), [](const PaneState &s) { return s.path == QStringLiteral("/sdcard/DCIM/"); });
        QVERIFY(firstNew != seen.cend());
        for (auto it = seen.cbegin(); it != firstNew; ++it)
            QVERIFY(it->loading && it->path == QStringLiteral("/sdcard/"));
        QVERIFY(firstNew->loading);
        QCOMPARE(firstNew->entries.size(), 1);
        QCOMPARE(firstNew->entries.first().name, QStringLiteral("old.jpg"));
        QVERIFY(!pane.loading());
        QCOMPARE(entryNames(pane), QStringList { QStringLiteral("live.jpg") });
        // The live listing replaced the cached one.
        const QList<FileEntry> cached = graph.cache->readDir(QStringLiteral("adb:H1"), QStringLiteral("/sdcard/DCIM/"));
        QCOMPARE(cached.size(), 1);
        QCOMPARE(cached.first().name, QStringLiteral("live.jpg"));

        // Up from /sdcard/ goes to /, and / stays at /.
        runTask(pane.navigate(QStringLiteral("/sdcard/")));
        pane.goUp();
        QVERIFY(spinUntil([&] { return pane.path() == QStringLiteral("/") && !pane.loading(); }));
        pane.goUp();
        QVERIFY(spinUntil([&] { return !pane.loading(); }));
        QCOMPARE(pane.path(), QStringLiteral("/"));
    }

    // The cache is only a cache: when its writes fail the live listing shows
    // anyway and the problem is said once.
    void failingCacheNeverHidesTheLiveListing()
    {
        FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        writeFile(fake.storage(QStringLiteral("P1")) + QStringLiteral("/DCIM/live.jpg"), "live");
        BrowserFixture graph;
        QVERIFY(graph.settle());
        {
            QSqlDatabase saboteur = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("saboteur"));
            saboteur.setDatabaseName(graph.cache->filePath());
            QVERIFY(saboteur.open());
            QSqlQuery drop(saboteur);
            QVERIFY(drop.exec(QStringLiteral("DROP TABLE file_index")));
            saboteur.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("saboteur"));
        PaneController &pane = graph.device();
        MessageBar &messages = graph.container.get<MessageBar>();
        for (const QString &folder : { QStringLiteral("/sdcard/DCIM/"), QStringLiteral("/sdcard/") }) {
            runTask(pane.navigate(folder));
            QCOMPARE(pane.path(), folder);
            QVERIFY2(pane.error().isEmpty(), qPrintable(pane.error()));
            QVERIFY(!entryNames(pane).isEmpty());
        }
        QCOMPARE(entryNames(pane), (QStringList { QStringLiteral("DCIM") }));
        QCOMPARE(messages.texts().size(), 1);
        QVERIFY(messages.texts().first().startsWith(QStringLiteral("Folder listings could not be saved")));
    }

    // A cache file damaged while the app runs is replaced by a fresh one; the
    // live listings show and the replacement is said once.
    void cacheDamagedWhileRunningIsReplaced()
    {
        FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        writeFile(fake.storage(QStringLiteral("P1")) + QStringLiteral("/DCIM/live.jpg"), "live");
        BrowserFixture graph;
        QVERIFY(graph.settle());
        PaneController &pane = graph.device();
        MessageBar &messages = graph.container.get<MessageBar>();
        runTask(pane.navigate(QStringLiteral("/sdcard/DCIM/")));
        QVERIFY(messages.texts().isEmpty());
        {
            QFile file(graph.cache->filePath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write(QByteArray(100, 'x'));
        }
        for (const QString &folder : { QStringLiteral("/sdcard/"), QStringLiteral("/sdcard/DCIM/") }) {
            runTask(pane.navigate(folder));
            QVERIFY2(pane.error().isEmpty(), qPrintable(pane.error()));
            QVERIFY(!entryNames(pane).isEmpty());
        }
        QCOMPARE(entryNames(pane), QStringList { QStringLiteral("live.jpg") });
        QCOMPARE(messages.texts().size(), 1);
        QVERIFY2(messages.texts().first().contains(QLatin1String("a fresh cache was started")),
            qPrintable(messages.texts().first()));
        QCOMPARE(graph.cache->readDir(QStringLiteral("adb:H1"), QStringLiteral("/sdcard/DCIM/")).size(), 1);
    }

    void noDeviceState()
    {
        FakeAdb fake;
        BrowserFixture graph;
        QVERIFY(graph.settle());
        PaneController &pane = graph.device();
        QCOMPARE(pane.value(), PaneState::noDevice());
        fake.clearLog();
        runTask(pane.refresh());
        QCOMPARE(pane.value(), PaneState::noDevice());
        QCOMPARE(pane.error(), QStringLiteral("No authorized device connected"));
    }

    void lateListingAfterDeviceSwitchIsDropped()
    {
        FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("A1"), QStringLiteral("device"), QStringLiteral("Alpha"), QStringLiteral("HA"), {} });
        fake.addPhone(
            { QStringLiteral("B2"), QStringLiteral("device"), QStringLiteral("Beta"), QStringLiteral("HB"), {} });
        writeFile(fake.storage(QStringLiteral("A1")) + QStringLiteral("/from-alpha.txt"), "a");
        writeFile(fake.storage(QStringLiteral("B2")) + QStringLiteral("/from-beta.txt"), "b");
        QTemporaryDir wrapper;
        BrowserFixture graph(slowListingAdb(wrapper.path(), { QStringLiteral("A1") }));
        PaneController &pane = graph.device();
        QVERIFY(spinUntil([&] { return pane.loading() && !graph.devices().value().loading; }));
        QCOMPARE(graph.container.get<SelectedDeviceProvider>().value()->id, QStringLiteral("adb:HA"));

        graph.container.get<SelectedDeviceId>().set(QStringLiteral("adb:HB")); // while Alpha still lists
        QVERIFY(spinUntil([&] { return !pane.loading(); }));
        QCOMPARE(entryNames(pane), QStringList { QStringLiteral("from-beta.txt") });
        spinFor(1300); // Alpha's listing arrives meanwhile
        QCOMPARE(entryNames(pane), QStringList { QStringLiteral("from-beta.txt") });
        QVERIFY(pane.error().isEmpty());
        QVERIFY(graph.cache->readDir(QStringLiteral("adb:HA"), QStringLiteral("/sdcard/")).isEmpty());
    }

    void overlappingLoadsEndWithTheNewestFolder()
    {
        FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("A1"), QStringLiteral("device"), QStringLiteral("Alpha"), QStringLiteral("HA"), {} });
        writeFile(fake.storage(QStringLiteral("A1")) + QStringLiteral("/Slow/s.txt"), "s");
        writeFile(fake.storage(QStringLiteral("A1")) + QStringLiteral("/Fast/f.txt"), "f");
        QTemporaryDir wrapper;
        const QString adb = wrapper.path() + QStringLiteral("/adb");
        writeFile(adb,
            QStringLiteral("#!/bin/sh\ncase \"$*\" in *Slow*) sleep 1 ;; esac\nexec '%1' \"$@\"\n")
                .arg(FakeAdb::executable())
                .toUtf8());
        QFile::setPermissions(adb, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        BrowserFixture graph(adb);
        QVERIFY(graph.settle());
        PaneController &pane = graph.device();
        pane.navigate(QStringLiteral("/sdcard/Slow/"));
        runTask(pane.navigate(QStringLiteral("/sdcard/Fast/")));
        spinFor(1300);
        QCOMPARE(pane.path(), QStringLiteral("/sdcard/Fast/"));
        QCOMPARE(entryNames(pane), QStringList { QStringLiteral("f.txt") });
        QVERIFY(!pane.loading());
    }

    // A refresh asked for while a folder opens (a trash ending just after the
    // user went up) lists the folder being opened, not the one still shown.
    void refreshWhileAFolderOpensKeepsTheNewFolder()
    {
        FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("A1"), QStringLiteral("device"), QStringLiteral("Alpha"), QStringLiteral("HA"), {} });
        writeFile(fake.storage(QStringLiteral("A1")) + QStringLiteral("/DCIM/d.jpg"), "d");
        BrowserFixture graph;
        QVERIFY(graph.settle());
        PaneController &pane = graph.device();
        runTask(pane.navigate(QStringLiteral("/sdcard/DCIM/")));
        pane.goUp();
        runTask(pane.refresh());
        QVERIFY(spinUntil([&] { return !pane.loading(); }));
        QCOMPARE(pane.path(), QStringLiteral("/sdcard/"));
        QCOMPARE(entryNames(pane), QStringList { QStringLiteral("DCIM") });

        // Once the folder shows, a refresh lists it again.
        writeFile(fake.storage(QStringLiteral("A1")) + QStringLiteral("/new.txt"), "n");
        runTask(pane.refresh());
        QCOMPARE(pane.path(), QStringLiteral("/sdcard/"));
        QCOMPARE(entryNames(pane), (QStringList { QStringLiteral("DCIM"), QStringLiteral("new.txt") }));
    }
};

QTEST_GUILESS_MAIN(PanesTest)
#include "tst_panes.moc"
