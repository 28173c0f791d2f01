#include "features/browser/transfers/transfer_controller.h"
#include "features/trash/trash_controller.h"
#include "support/browser_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kPhone = QStringLiteral("P1");

struct Phone {
    FakeAdb fake;
    Phone() { fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} }); }
    QString at(const QString &relative) const { return fake.storage(kPhone) + QLatin1Char('/') + relative; }
};

} // namespace

class TrashAndTransfersTest : public QObject {
    Q_OBJECT
private slots:
    void trashRoundTripsOnBothSides()
    {
        Phone phone;
        writeFile(phone.at(QStringLiteral("Music/song.mp3")), "la la");
        BrowserFixture graph;
        writeFile(graph.home.path() + QStringLiteral("/Notes/a.txt"), "first");
        QVERIFY(graph.settle());
        TrashController &trash = graph.trashController();
        PaneController &computer = graph.computer();
        PaneController &device = graph.device();

        // Computer: trash, then restore into a parent that was deleted meanwhile.
        runTask(computer.navigate(graph.home.path() + QStringLiteral("/Notes")));
        QVERIFY(runTask(trash.trash(entryNamed(computer, QStringLiteral("a.txt")))));
        QVERIFY(!QFile::exists(graph.home.path() + QStringLiteral("/Notes/a.txt")));
        QDir(graph.home.path() + QStringLiteral("/Notes")).removeRecursively();
        QCOMPARE(trash.value().size(), 1);
        const TrashItem computerItem = trash.value().first();
        QVERIFY(computerItem.trashedPath.startsWith(graph.trash->trashDir()));
        runTask(trash.restore(computerItem));
        QCOMPARE(readFile(graph.home.path() + QStringLiteral("/Notes/a.txt")), QByteArray("first"));
        QVERIFY(trash.value().isEmpty());

        // Phone: a folder goes under .AndroidTarnwickTrash with its token name.
        QVERIFY(runTask(trash.trash(entryNamed(device, QStringLiteral("Music")))));
        QVERIFY(!QFileInfo::exists(phone.at(QStringLiteral("Music"))));
        const TrashItem phoneItem = trash.value().first();
        QVERIFY(phoneItem.isDir);
        QVERIFY2(phoneItem.trashedPath.startsWith(QStringLiteral("/sdcard/.AndroidTarnwickTrash/")),
            qPrintable(phoneItem.trashedPath));
        QVERIFY(phoneItem.trashedPath.endsWith(QStringLiteral("__Music")));
        QCOMPARE(readFile(phone.at(phoneItem.trashedPath.mid(8) + QStringLiteral("/song.mp3"))), QByteArray("la la"));
        QVERIFY(!entryNames(device).contains(QStringLiteral(".AndroidTarnwickTrash")));
        runTask(trash.restore(phoneItem));
        QCOMPARE(readFile(phone.at(QStringLiteral("Music/song.mp3"))), QByteArray("la la"));
        QVERIFY(spinUntil([&] { return entryNames(device).contains(QStringLiteral("Music")); }));
    }

    void tokensKeepSameNamesApart()
    {
        BrowserFixture graph;
        writeFile(graph.home.path() + QStringLiteral("/x/a.txt"), "one");
        writeFile(graph.home.path() + QStringLiteral("/y/a.txt"), "two");
        TrashController &trash = graph.trashController();
        const auto entry = [&](const char *folder) {
            const QString path
                = graph.home.path() + QLatin1Char('/') + QLatin1String(folder) + QStringLiteral("/a.txt");
            return FileEntry { path, QStringLiteral("a.txt"), false, FileLocation::computer, 3, std::nullopt };
        };
        QVERIFY(runTask(trash.trash(entry("x"))));
        QVERIFY(runTask(trash.trash(entry("y"))));
        const QStringList names = QDir(graph.trash->trashDir()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(names.size(), 2);
        QVERIFY(names.at(0).endsWith(QStringLiteral("_0__a.txt")) || names.at(1).endsWith(QStringLiteral("_0__a.txt")));
        QVERIFY(names.at(0).endsWith(QStringLiteral("_1__a.txt")) || names.at(1).endsWith(QStringLiteral("_1__a.txt")));
        // Newest first.
        QCOMPARE(trash.value().first().originalPath, entry("y").path);
    }

    void deleteForeverAndEmpty()
    {
        BrowserFixture graph;
        QDir().mkpath(graph.trash->trashDir());
        const auto record = [&](const char *name, const QString &trashed, int minutesAgo) {
            writeFile(trashed, name);
            graph.trash->add(FileLocation::computer, QLatin1String(name),
                graph.home.path() + QLatin1Char('/') + QLatin1String(name), trashed, false, 4,
                QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
        };
        record("old.txt", graph.trash->trashDir() + QStringLiteral("/1_0__old.txt"), 3);
        record("new.txt", graph.trash->trashDir() + QStringLiteral("/1_2__new.txt"), 1);
        // The middle one cannot be deleted, whoever runs the test.
        graph.trash->add(FileLocation::computer, QStringLiteral("stuck"), QStringLiteral("/x/stuck"),
            QStringLiteral("/proc/version"), false, 4, QDateTime::currentDateTime().addSecs(-120));
        TrashController &trash = graph.trashController(); // reads the store, off the window's thread
        QVERIFY(spinUntil([&] { return trash.value().size() == 3; }));
        runTask(trash.restore(trash.value().first()));
        QCOMPARE(trash.value().size(), 2);
        QCOMPARE(readFile(graph.home.path() + QStringLiteral("/new.txt")), QByteArray("new.txt"));

        QVERIFY_THROWS_EXCEPTION(std::exception, runTask(trash.emptyTrash()));
        // Newest first: the stuck one failed and stays, and so does the oldest.
        QCOMPARE(trash.value().size(), 2);
        QCOMPARE(trash.value().first().name, QStringLiteral("stuck"));
        QVERIFY(QFile::exists(graph.trash->trashDir() + QStringLiteral("/1_0__old.txt")));

        runTask(trash.deleteForever(trash.value().last()));
        QVERIFY(!QFile::exists(graph.trash->trashDir() + QStringLiteral("/1_0__old.txt")));
        QCOMPARE(trash.value().size(), 1);
    }

    void phoneItemsNeedASelectedDevice()
    {
        FakeAdb fake; // no phone at all
        BrowserFixture graph;
        QVERIFY(graph.settle());
        TrashController &trash = graph.trashController();
        const FileEntry entry { QStringLiteral("/sdcard/x.txt"), QStringLiteral("x.txt"), false, FileLocation::device,
            1, std::nullopt };
        QVERIFY(!runTask(trash.trash(entry)));
        QVERIFY(trash.value().isEmpty());
    }

    void copyFromThePhoneIsVerified()
    {
        Phone phone;
        writeFile(phone.at(QStringLiteral("DCIM/a.jpg")), QByteArray(3000, 'a'));
        writeFile(phone.at(QStringLiteral("DCIM/b.jpg")), QByteArray(5000, 'b'));
        writeFile(phone.at(QStringLiteral("DCIM/Trip/c.jpg")), QByteArray(7000, 'c'));
        BrowserFixture graph;
        QVERIFY(graph.settle());
        PaneController &device = graph.device();
        runTask(device.navigate(QStringLiteral("/sdcard/DCIM/")));
        TransferController &transfers = graph.container.get<TransferController>();

        QList<TransferState> seen;
        connect(&transfers, &state::HolderBase::changed, this, [&] {
            if (transfers.value())
                seen.append(*transfers.value());
        });
        const QList<FileEntry> entries { entryNamed(device, QStringLiteral("a.jpg")),
            entryNamed(device, QStringLiteral("Trip")) };
        auto running = transfers.pullToComputer(entries);
        QVERIFY(transfers.isBusy());
        transfers.pushToDevice({ entryNamed(device, QStringLiteral("b.jpg")) }); // ignored while busy
        runTask(std::move(running), 20000);

        QCOMPARE(readFile(graph.home.path() + QStringLiteral("/a.jpg")), QByteArray(3000, 'a'));
        QCOMPARE(readFile(graph.home.path() + QStringLiteral("/Trip/c.jpg")), QByteArray(7000, 'c'));
        const TransferState last = *transfers.value();
        QVERIFY(last.done);
        QVERIFY(!last.error);
        QCOMPARE(last.index, 2);
        QCOMPARE(last.total, 2);
        QCOMPARE(last.fraction, 1.0);
        QCOMPARE(last.verified, std::optional<bool>(true));
        QCOMPARE(transfers.statusText(), QStringLiteral("Done — 2 verified ✓"));
        QCOMPARE(seen.first().index, 1);
        QCOMPARE(seen.first().fraction, 0.0);
        QVERIFY(std::any_of(
            seen.cbegin(), seen.cend(), [](const TransferState &s) { return s.index == 1 && s.verifiedCount == 1; }));
        QVERIFY(std::none_of(
            seen.cbegin(), seen.cend(), [](const TransferState &s) { return s.kind == TransferKind::push; }));
        // The computer pane shows the copies.
        QVERIFY(spinUntil([&] { return entryNames(graph.computer()).contains(QStringLiteral("a.jpg")); }));
        transfers.clear();
        QVERIFY(!transfers.value());
    }

    void moveTrashesOnlyVerifiedCopies()
    {
        Phone phone;
        BrowserFixture graph;
        for (const char *name : { "one.txt", "two.txt", "three.txt" })
            writeFile(graph.home.path() + QStringLiteral("/out/") + QLatin1String(name), QByteArray(name) + " content");
        QVERIFY(graph.settle());
        PaneController &computer = graph.computer();
        runTask(computer.navigate(graph.home.path() + QStringLiteral("/out")));
        TransferController &transfers = graph.container.get<TransferController>();
        TrashController &trash = graph.trashController();

        // A listed size that does not match what arrives: the copy is not put
        // in place, the original stays.
        FileEntry lying = entryNamed(computer, QStringLiteral("one.txt"));
        lying.size += 1;
        runTask(transfers.pushToDevice({ lying }, true), 20000);
        QCOMPARE(transfers.value()->verified, std::optional<bool>(false));
        QVERIFY(transfers.value()->done);
        QVERIFY(QFile::exists(graph.home.path() + QStringLiteral("/out/one.txt")));
        QVERIFY(!QFile::exists(phone.at(QStringLiteral("one.txt"))));
        QVERIFY(trash.value().isEmpty());

        // A move of three where the second fails every time: the first is copied
        // and trashed, the third is never touched, no pane is refreshed.
        const QList<FileEntry> three { entryNamed(computer, QStringLiteral("one.txt")),
            entryNamed(computer, QStringLiteral("three.txt")), entryNamed(computer, QStringLiteral("two.txt")) };
        // The second entry fails every time: the failure is armed as it starts.
        connect(&transfers, &state::HolderBase::changed, this, [&] {
            if (transfers.value() && transfers.value()->index == 2 && transfers.value()->fraction == 0)
                phone.fake.fail(QStringLiteral("push"), 1, QStringLiteral("adb: error: failed\n"));
        });
        phone.fake.clearLog();
        QElapsedTimer clock;
        clock.start();
        runTask(transfers.pushToDevice(three, true), 30000);
        const TransferState state = *transfers.value();
        QCOMPARE(state.error, std::optional<QString>(QStringLiteral("adb: error: failed")));
        QVERIFY(state.done);
        QCOMPARE(state.index, 2);
        QVERIFY(clock.elapsed() >= 720); // two 400 ms pauses; coarse timers may fire 5% early
        QCOMPARE(readFile(phone.at(QStringLiteral("one.txt"))), QByteArray("one.txt content"));
        QVERIFY(!QFile::exists(graph.home.path() + QStringLiteral("/out/one.txt")));
        QCOMPARE(trash.value().size(), 1);
        QVERIFY(QFile::exists(graph.home.path() + QStringLiteral("/out/two.txt")));
        QVERIFY(!QFile::exists(phone.at(QStringLiteral("two.txt"))));
        int pushesOfThree = 0;
        for (const QStringList &run : phone.fake.log())
            pushesOfThree
                += run.contains(QStringLiteral("push")) && run.join(' ').contains(QStringLiteral("three.txt"));
        QCOMPARE(pushesOfThree, 3);
        for (const QStringList &run : phone.fake.log())
            QVERIFY(!run.join(' ').contains(QStringLiteral("two.txt")));
        QVERIFY(computer.path().endsWith(QStringLiteral("/out")));
        QVERIFY(entryNames(computer).contains(QStringLiteral("one.txt"))); // not refreshed
    }

    void aStepThatFailsTwiceThenSucceedsLeavesNoTrace()
    {
        int runs = 0;
        QElapsedTimer clock;
        clock.start();
        runTask(TransferController::withRetry([&runs]() -> QCoro::Task<void> {
            if (++runs < 3)
                throw AdbException(QStringLiteral("transfer exited with code 1"));
            co_return;
        }));
        QCOMPARE(runs, 3);
        QVERIFY(clock.elapsed() >= 720); // two 400 ms pauses; coarse timers may fire 5% early

        runs = 0;
        QVERIFY_THROWS_EXCEPTION(AdbException, runTask(TransferController::withRetry([&runs]() -> QCoro::Task<void> {
            ++runs;
            throw AdbException(QStringLiteral("nope"));
            co_return;
        })));
        QCOMPARE(runs, 3);
    }
};

QTEST_GUILESS_MAIN(TrashAndTransfersTest)
#include "tst_trash_and_transfers.moc"
