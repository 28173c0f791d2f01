#include "core/models/path_text.h"
#include "features/browser/browser_screen_model.h"
#include "features/browser/transfers/transfer_controller.h"
#include "features/shell/message_bar.h"
#include "features/trash/trash_controller.h"
#include "support/browser_fixture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kPhone = QStringLiteral("P1");

using Items = QMap<QString, QByteArray>;

void setTime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// The process ids of the fake's runs, oldest first.
QList<qint64> pids(const FakeAdb &fake)
{
    QList<qint64> ids;
    for (const QByteArray &line : readFile(fake.home() + "/pids").split('\n')) {
        if (!line.isEmpty())
            ids << line.toLongLong();
    }
    return ids;
}

// Alive, not merely waiting to be reaped.
bool alive(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

// A phone and a computer folder "batch" on the computer pane, the phone pane in "/sdcard/batch/".
struct Bench {
    FakeAdb fake;
    std::unique_ptr<BrowserFixture> graph;
    Bench()
    {
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        QDir().mkpath(phone());
        graph = std::make_unique<BrowserFixture>();
        QDir().mkpath(computer());
    }
    QString phone() const { return fake.storage(kPhone) + QStringLiteral("/batch"); }
    QString computer() const { return graph->home.path() + QStringLiteral("/batch"); }
    TransferController &transfers() { return graph->container.get<TransferController>(); }
    bool open()
    {
        if (!graph->settle())
            return false;
        runTask(graph->computer().navigate(computer()));
        runTask(graph->device().navigate(QStringLiteral("/sdcard/batch/")));
        return true;
    }
};

} // namespace

class TransferBatchesTest : public QObject {
    Q_OBJECT
private slots:
    void conflictsAreAsked_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("applyToAll");
        QTest::addColumn<int>("questions");
        // Expected target folder afterwards.
        QTest::addColumn<Items>("after");
        const Items replaced { { "a.txt", "new a" }, { "b.txt", "new b" }, { "Album", "<dir>" },
            { "Album/x.txt", "old x" }, { "Album/y.txt", "new y" }, { "Album/x (1).txt", "new x" } };
        const Items keptBoth { { "a.txt", "old a" }, { "b.txt", "old b" }, { "a (1).txt", "new a" },
            { "b (1).txt", "new b" }, { "Album", "<dir>" }, { "Album/x.txt", "old x" }, { "Album (1)", "<dir>" },
            { "Album (1)/x.txt", "new x" }, { "Album (1)/y.txt", "new y" } };
        const Items skipped { { "a.txt", "old a" }, { "b.txt", "old b" }, { "Album", "<dir>" },
            { "Album/x.txt", "old x" } };
        for (const bool pull : { true, false }) {
            const char *way = pull ? "pull" : "push";
            // Replace answers files; the folder question gets Merge (Replace
            // does not fit a folder), its x.txt then Keep both.
            QTest::addRow("%s replace, asked each time", way) << pull << "replace" << false << 4 << replaced;
            QTest::addRow("%s keep both for all", way) << pull << "keepBoth" << true << 2 << keptBoth;
            QTest::addRow("%s skip each", way) << pull << "skip" << false << 3 << skipped;
        }
    }

    // A name taken in the target is never replaced unasked; "Keep both" and
    // "Skip" leave the old bytes alone, "Apply to all" asks once per kind.
    void conflictsAreAsked()
    {
        QFETCH(bool, pull);
        QFETCH(QString, choice);
        QFETCH(bool, applyToAll);
        QFETCH(int, questions);
        QFETCH(Items, after);
        Bench bench;
        const QString from = pull ? bench.phone() : bench.computer();
        const QString to = pull ? bench.computer() : bench.phone();
        writeFile(from + "/a.txt", "new a");
        writeFile(from + "/b.txt", "new b");
        writeFile(from + "/Album/x.txt", "new x");
        writeFile(from + "/Album/y.txt", "new y");
        writeFile(to + "/a.txt", "old a");
        writeFile(to + "/b.txt", "old b");
        writeFile(to + "/Album/x.txt", "old x");
        // Of the same size, the old files differ by their time: not already there.
        for (const char *old : { "/a.txt", "/b.txt", "/Album/x.txt" })
            setTime(to + old, QDateTime::currentDateTime().addDays(-1));
        QVERIFY(bench.open());
        PaneController &source = pull ? bench.graph->device() : bench.graph->computer();
        const QList<FileEntry> entries { entryNamed(source, "a.txt"), entryNamed(source, "b.txt"),
            entryNamed(source, "Album") };
        TransferController &transfers = bench.transfers();
        int asked = 0;
        bool pending = false;
        connect(&transfers, &state::HolderBase::changed, this, [&] {
            const bool wasPending = std::exchange(pending, transfers.conflictPending());
            if (!pending || wasPending)
                return;
            ++asked;
            // Replace does not fit a folder: the folder question gets Merge,
            // the file inside it Keep both.
            QString answer = choice;
            if (choice == "replace" && transfers.conflictIsFolder())
                answer = "merge";
            else if (choice == "replace" && transfers.conflictName() == "x.txt")
                answer = "keepBoth";
            transfers.answerConflict(answer, applyToAll);
        });
        runTask(pull ? transfers.pullToComputer(entries) : transfers.pushToDevice(entries), 30000);
        const TransferState state = *transfers.value();
        QVERIFY2(!state.error, qPrintable(state.error.value_or(QString())));
        QCOMPARE(snapshot(to), after);
        QCOMPARE(asked, questions);
        if (choice == "skip")
            QCOMPARE(transfers.statusText(), QStringLiteral("Done — 3 skipped"));
        // The sources are untouched.
        QCOMPARE(readFile(from + "/a.txt"), QByteArray("new a"));
    }

    void cancelMidFile_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::newRow("pull") << true;
        QTest::newRow("push") << false;
    }

    // Cancel stops adb at once, leaves no partial file on either side and
    // trashes nothing of a move that did not finish.
    void cancelMidFile()
    {
        QFETCH(bool, pull);
        Bench bench;
        const QString from = pull ? bench.phone() : bench.computer();
        const QString to = pull ? bench.computer() : bench.phone();
        writeFile(from + "/done.bin", QByteArray(1000, 'd'));
        writeFile(from + "/big.bin", QByteArray(4 * 1024 * 1024, 'b'));
        writeFile(from + "/never.bin", QByteArray(1000, 'n'));
        bench.fake.slowTransfer(pull ? "pull" : "push", 512 * 1024);
        QVERIFY(bench.open());
        PaneController &source = pull ? bench.graph->device() : bench.graph->computer();
        const QList<FileEntry> entries { entryNamed(source, "done.bin"), entryNamed(source, "big.bin"),
            entryNamed(source, "never.bin") };
        TransferController &transfers = bench.transfers();
        connect(&transfers, &state::HolderBase::changed, this, [&] {
            if (transfers.isBusy() && transfers.value()->index == 2 && transfers.value()->fraction > 0.1)
                transfers.cancel();
        });
        runTask(pull ? transfers.pullToComputer(entries, true) : transfers.pushToDevice(entries, true), 30000);
        const TransferState state = *transfers.value();
        QVERIFY(state.cancelled);
        QCOMPARE(transfers.statusText(), QStringLiteral("Cancelled after 1 of 3"));
        // Leftovers on the phone are removed by a command that may still run.
        QVERIFY(spinUntil([&] { return snapshot(to).keys() == QStringList { "done.bin" }; }, 5000));
        QVERIFY(QFile::exists(from + "/big.bin"));
        QVERIFY(QFile::exists(from + "/never.bin"));
        QVERIFY(!QFile::exists(from + "/done.bin")); // finished and moved
        QCOMPARE(bench.graph->container.get<TrashController>().value().size(), 1);
    }

    // A link to its own folder and one to "/" are items, not folders to walk:
    // the copy of the tree ends and checks out. On the phone links are listed
    // as what they lead to, so a folder holding one back up to itself is as
    // deep as the walk lets it be: it ends past the limit, saying why, with
    // nothing copied; a cancel ends that walk at once.
    void linksDoNotMakeACopyEndless_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("status");
        QTest::addColumn<Items>("copied");
        const Items tree { { "Trip", "<dir>" }, { "Trip/a.txt", "a" }, { "Trip/sub", "<dir>" },
            { "Trip/sub/b.txt", "bb" } };
        Items pushed = tree;
        // A link arrives as a link, as adb sends it; here it reads as the folder it names.
        pushed.insert("Trip/self", "<dir>");
        pushed.insert("Trip/root", "<dir>");
        QTest::newRow("push") << false << false << QStringLiteral("Done — 1 verified ✓") << pushed;
        QTest::newRow("pull") << true << false
                              << QStringLiteral(
                                     "Failed: \"Trip\" goes more than 128 folders deep; a link inside it may lead "
                                     "back into it")
                              << Items {};
        QTest::newRow("pull cancelled") << true << true << QStringLiteral("Cancelled after 0 of 1") << Items {};
    }

    void linksDoNotMakeACopyEndless()
    {
        QFETCH(bool, pull);
        QFETCH(bool, cancel);
        QFETCH(QString, status);
        QFETCH(Items, copied);
        Bench bench;
        const QString from = pull ? bench.phone() : bench.computer();
        const QString to = pull ? bench.computer() : bench.phone();
        writeFile(from + "/Trip/a.txt", "a");
        writeFile(from + "/Trip/sub/b.txt", "bb");
        if (pull) {
            // Three folders down, so that the phone's own limit on links in a
            // path (40 on Linux) comes after the walk's.
            QVERIFY(QDir().mkpath(from + "/Trip/x/y/z"));
            QCOMPARE(::symlink("../../..", QFile::encodeName(from + "/Trip/x/y/z/top").constData()), 0);
        } else {
            // On the fake phone "/" would be this computer's.
            QCOMPARE(::symlink(".", QFile::encodeName(from + "/Trip/self").constData()), 0);
            QCOMPARE(::symlink("/", QFile::encodeName(from + "/Trip/root").constData()), 0);
        }
        QVERIFY(bench.open());
        PaneController &source = pull ? bench.graph->device() : bench.graph->computer();
        TransferController &transfers = bench.transfers();
        QElapsedTimer sinceCancel;
        if (cancel) {
            QTimer::singleShot(500, [&] {
                sinceCancel.start();
                transfers.cancel();
            });
        }
        const FileEntry trip = entryNamed(source, "Trip");
        runTask(pull ? transfers.pullToComputer({ trip }) : transfers.pushToDevice({ trip }), 60000);
        if (cancel)
            QVERIFY2(sinceCancel.elapsed() < 1000, qPrintable(QString::number(sinceCancel.elapsed())));
        QCOMPARE(transfers.statusText(), status);
        QCOMPARE(snapshot(to), copied);
    }

    // Item 2 of 3 does not arrive with its listed size: the batch goes on and
    // its end says which one, and that copy is not put in place.
    void mismatchInTheMiddleIsReported()
    {
        Bench bench;
        for (const char *name : { "a.jpg", "b.jpg", "c.jpg" })
            writeFile(bench.phone() + "/" + name, QByteArray(2000, name[0]));
        QVERIFY(bench.open());
        PaneController &device = bench.graph->device();
        FileEntry b = entryNamed(device, "b.jpg");
        b.size = 1999;
        runTask(
            bench.transfers().pullToComputer({ entryNamed(device, "a.jpg"), b, entryNamed(device, "c.jpg") }), 30000);
        QCOMPARE(bench.transfers().statusText(), QStringLiteral("⚠ 1 of 3 with size mismatch: b.jpg"));
        QCOMPARE(bench.transfers().value()->verified, std::optional<bool>(false));
        QCOMPARE(snapshot(bench.computer()).keys(), (QStringList { "a.jpg", "c.jpg" }));
    }

    void faultsMidBatch_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::addColumn<QString>("fault"); // "cut", "cut keep" or "folder gone"
        QTest::addColumn<QString>("lastWords");
        QTest::addColumn<QString>("error"); // the start of the bar's text
        const QString unplugged = QStringLiteral("adb: error: failed to read copy response");
        const QString full = QStringLiteral("adb: error: cannot write: No space left on device");
        QTest::newRow("pull, phone unplugged mid-file")
            << true << "cut" << unplugged << QStringLiteral("Failed: ") + unplugged;
        QTest::newRow("push, phone unplugged mid-file")
            << false << "cut" << unplugged << QStringLiteral("Failed: ") + unplugged;
        QTest::newRow("pull, computer disk full") << true << "cut keep" << full << QStringLiteral("Failed: ") + full;
        QTest::newRow("pull, target folder gone")
            << true << "folder gone" << QString() << QStringLiteral("Failed: The folder to copy into is gone");
    }

    // A move of three where the second item meets trouble: the bar says why in
    // adb's words, the first item is moved, nothing half-written is left in
    // any folder, nothing lands elsewhere and the other originals stay.
    void faultsMidBatch()
    {
        QFETCH(bool, pull);
        QFETCH(QString, fault);
        QFETCH(QString, lastWords);
        QFETCH(QString, error);
        Bench bench;
        const QString from = pull ? bench.phone() : bench.computer();
        const QString to = pull ? bench.computer() : bench.phone();
        const QString toParent = QFileInfo(to).path();
        writeFile(from + "/a.bin", QByteArray(300000, 'a'));
        writeFile(from + "/b.bin", QByteArray(600000, 'b'));
        writeFile(from + "/c.bin", QByteArray(300000, 'c'));
        QVERIFY(bench.open());
        PaneController &source = pull ? bench.graph->device() : bench.graph->computer();
        const QList<FileEntry> entries { entryNamed(source, "a.bin"), entryNamed(source, "b.bin"),
            entryNamed(source, "c.bin") };
        TransferController &transfers = bench.transfers();
        QStringList parentBefore;
        bool struck = false;
        connect(&transfers, &state::HolderBase::changed, this, [&] {
            if (struck || !transfers.isBusy() || transfers.value()->index != 2)
                return;
            struck = true;
            if (fault == "folder gone") {
                QVERIFY(QDir(to).removeRecursively());
                parentBefore = QDir(toParent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            } else {
                bench.fake.cutTransfer(pull ? "pull" : "push", 50, lastWords, fault == "cut keep");
            }
        });
        runTask(pull ? transfers.pullToComputer(entries, true) : transfers.pushToDevice(entries, true), 30000);
        QVERIFY(struck);
        QVERIFY2(transfers.statusText().startsWith(error), qPrintable(transfers.statusText()));
        QVERIFY2(!transfers.statusText().contains("tarnwick-"), qPrintable(transfers.statusText()));
        // adb's words, not the name of our error type.
        QVERIFY2(!transfers.statusText().contains("Exception"), qPrintable(transfers.statusText()));
        QVERIFY(transfers.warning());
        QCOMPARE(transfers.detailText(), QStringLiteral("1 of 3 done · 2 not copied"));
        QCOMPARE(transfers.barValue(), 0.25); // the first item's bytes of the four items' total
        if (fault == "folder gone") {
            QVERIFY(!QFileInfo::exists(to));
            QCOMPARE(QDir(toParent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), parentBefore);
        } else {
            // Leftovers on the phone are removed by a command that may still run.
            QVERIFY(spinUntil([&] { return snapshot(to).keys() == QStringList { "a.bin" }; }, 5000));
            QCOMPARE(readFile(to + "/a.bin"), QByteArray(300000, 'a'));
        }
        QCOMPARE(
            snapshot(from), (Items { { "b.bin", QByteArray(600000, 'b') }, { "c.bin", QByteArray(300000, 'c') } }));
        QCOMPARE(bench.graph->container.get<TrashController>().value().size(), 1);
    }

    // A batch stopped by a cut cable is kept with what it did not finish, for
    // the phone it was made on; Resume runs exactly the rest, and a batch that
    // ends whole leaves nothing behind.
    void aStoppedBatchResumesWithTheRest_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::newRow("pull") << true;
        QTest::newRow("push") << false;
    }
    void aStoppedBatchResumesWithTheRest()
    {
        QFETCH(bool, pull);
        Bench bench;
        const QString from = pull ? bench.phone() : bench.computer();
        const QString to = pull ? bench.computer() : bench.phone();
        const Items files { { "a.bin", QByteArray(300000, 'a') }, { "b.bin", QByteArray(600000, 'b') },
            { "c.bin", QByteArray(300000, 'c') } };
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeFile(from + "/" + it.key(), it.value());
        QVERIFY(bench.open());
        TransferController &transfers = bench.transfers();
        transfers.setJournalFolder(bench.graph->home.path() + "/support");
        PaneController &source = pull ? bench.graph->device() : bench.graph->computer();
        const QList<FileEntry> entries { entryNamed(source, "a.bin"), entryNamed(source, "b.bin"),
            entryNamed(source, "c.bin") };
        bool struck = false;
        connect(&transfers, &state::HolderBase::changed, this, [&] {
            if (struck || !transfers.isBusy() || transfers.value()->index != 2)
                return;
            struck = true;
            bench.fake.cutTransfer(pull ? "pull" : "push", 50, "adb: error: failed to read copy response");
        });
        runTask(pull ? transfers.pullToComputer(entries) : transfers.pushToDevice(entries), 30000);
        QVERIFY(struck);
        QVERIFY(transfers.value()->error);

        const QString phoneId = bench.graph->container.get<SelectedDeviceProvider>().value()->id;
        QVERIFY(runTask(transfers.unfinished(QStringLiteral("another phone"))).isEmpty());
        const QList<JournalBatch> stopped = runTask(transfers.unfinished(phoneId));
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(stopped.first().doneCount(), 1);
        QCOMPARE(stopped.first().items.size(), 3);
        QCOMPARE(stopped.first().targetFolder, pull ? bench.computer() : QStringLiteral("/sdcard/batch/"));
        QStringList left;
        for (const FileEntry &entry : stopped.first().remaining())
            left << entry.name;
        QCOMPARE(left, (QStringList { "b.bin", "c.bin" }));

        // The window offers it as the app starts with that phone.
        bench.fake.clearTransferTrouble(pull ? "pull" : "push");
        MessageBar &messages = bench.graph->container.get<MessageBar>();
        BrowserScreenModel window(BrowserScreenParts::from(bench.graph->container));
        // Both sides' target folder is called "batch".
        const QString offer = QStringLiteral("Copy to batch stopped after 1 of 3");
        QVERIFY(spinUntil([&] { return messages.texts().contains(offer); }, 5000));
        while (messages.text() != offer && messages.showing())
            messages.dismiss();
        QCOMPARE(messages.actionLabel(), QStringLiteral("Resume"));
        messages.triggerAction();
        QVERIFY(spinUntil(
            [&] { return transfers.value() && transfers.value()->done && transfers.value()->total == 2; }, 30000));
        QVERIFY2(!transfers.value()->error, qPrintable(transfers.statusText()));
        QCOMPARE(transfers.statusText(), QStringLiteral("Done — 2 verified ✓"));
        QVERIFY(spinUntil([&] { return snapshot(to) == files; }, 5000));
        QVERIFY(runTask(transfers.unfinished()).isEmpty());
    }

    // A folder of many files goes over as one adb run each way, arrives whole
    // and is checked file by file; the window's thread keeps turning. (The
    // 50,000-file run is the transfer-50k benchmark.)
    void folderOfManyFiles()
    {
        Bench bench;
        Items album;
        for (int i = 0; i < 2000; ++i) {
            const QString name = QStringLiteral("Album/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
            const QByteArray content = QByteArray::number(i).repeated(1 + i % 7);
            writeFile(bench.phone() + "/" + name, content);
            album.insert(name, content);
        }
        album.insert("Album", "<dir>");
        QVERIFY(bench.open());
        TransferController &transfers = bench.transfers();
        LoopStats stats;
        runTask(transfers.pullToComputer({ entryNamed(bench.graph->device(), "Album") }), 60000, &stats);
        QCOMPARE(transfers.statusText(), QStringLiteral("Done — 1 verified ✓"));
        QCOMPARE(transfers.value()->bytesDone, transfers.value()->bytesTotal);
        QCOMPARE(snapshot(bench.computer()), album);
        QVERIFY(stats.ticks > 0);

        QDir(bench.phone()).removeRecursively();
        QDir().mkpath(bench.phone());
        runTask(bench.graph->device().navigate(QStringLiteral("/sdcard/batch/")));
        runTask(transfers.pushToDevice({ entryNamed(bench.graph->computer(), "Album") }), 60000, &stats);
        QCOMPARE(transfers.statusText(), QStringLiteral("Done — 1 verified ✓"));
        QCOMPARE(snapshot(bench.phone()), album);
    }

    // Items dropped from the desktop onto the phone's pane are looked at off
    // the window's thread and pushed; one that went away meanwhile is left out.
    void droppedItemsArePushed()
    {
        Bench bench;
        writeFile(bench.computer() + "/drop me.txt", "dropped");
        QVERIFY(bench.open());
        TransferController &transfers = bench.transfers();
        transfers.pushLocalPaths({ bench.computer() + "/drop me.txt", bench.computer() + "/gone.txt" });
        QVERIFY(spinUntil([&] { return transfers.done(); }, 20000));
        QCOMPARE(transfers.statusText(), QStringLiteral("Done — 1 verified ✓"));
        QCOMPARE(snapshot(bench.phone()), (Items { { "drop me.txt", "dropped" } }));
    }

    // The byte line agrees with the percentage from the first progress record
    // on, in the unit rule of the rows.
    void byteLineFromTheFirstRecord_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::newRow("pull") << true;
        QTest::newRow("push") << false;
    }
    void byteLineFromTheFirstRecord()
    {
        QFETCH(bool, pull);
        Bench bench;
        const qint64 size = 750000;
        writeFile((pull ? bench.phone() : bench.computer()) + "/clip.bin", QByteArray(int(size), 'c'));
        bench.fake.slowTransfer(pull ? "pull" : "push", 500000);
        QVERIFY(bench.open());
        TransferController &transfers = bench.transfers();
        QString firstLine;
        double firstFraction = -1;
        connect(&transfers, &state::HolderBase::changed, this, [&] {
            if (firstFraction < 0 && transfers.isBusy() && transfers.value()->fraction > 0) {
                firstFraction = transfers.value()->fraction;
                firstLine = transfers.detailText();
            }
        });
        PaneController &source = pull ? bench.graph->device() : bench.graph->computer();
        runTask(pull ? transfers.pullToComputer({ entryNamed(source, "clip.bin") })
                     : transfers.pushToDevice({ entryNamed(source, "clip.bin") }),
            30000);
        QCOMPARE(transfers.statusText(), QStringLiteral("Done — 1 verified ✓"));
        QVERIFY(firstFraction > 0 && firstFraction < 1);
        const QString expected = humanSize(qint64(firstFraction * double(size))) + QStringLiteral(" of 732.4 KB");
        QVERIFY2(firstLine.startsWith(expected), qPrintable(firstLine + " / " + expected));
    }

    void retryStaysReadable_data()
    {
        QTest::addColumn<qint64>("bytesPerSecond"); // of the attempt after the cut; 0: no limit
        QTest::addColumn<bool>("outlivesTheHold"); // the item takes longer than the note is held
        QTest::newRow("long item") << qint64(400000) << true;
        QTest::newRow("short item") << qint64(0) << false;
    }

    // A cut pull is tried again: "Retrying … (2 of 3)…" holds the detail line
    // for 2 s or until the item ends, however soon the next attempt reports,
    // and the bar goes back only while it is shown.
    void retryStaysReadable()
    {
        QFETCH(qint64, bytesPerSecond);
        QFETCH(bool, outlivesTheHold);
        Bench bench;
        writeFile(bench.phone() + "/clip.bin", QByteArray(1200000, 'r'));
        bench.fake.cutTransfer("pull", 40, QStringLiteral("adb: error: failed to read copy response"), false);
        QVERIFY(bench.open());
        TransferController &transfers = bench.transfers();
        const QString note = QStringLiteral("Retrying clip.bin (2 of 3)…");
        QElapsedTimer clock;
        clock.start();
        qint64 shownAt = -1;
        qint64 goneAt = -1;
        bool shownAtTheEnd = false;
        double lastBar = 0;
        QStringList backwards;
        connect(&transfers, &state::HolderBase::changed, this, [&] {
            if (!transfers.value())
                return;
            const TransferState &state = *transfers.value();
            const bool shown = transfers.detailText() == note;
            if (shown && shownAt < 0) {
                shownAt = clock.elapsed();
                // The next attempt gets through.
                QFile::remove(bench.fake.home() + "/cut/pull");
                if (bytesPerSecond > 0)
                    bench.fake.slowTransfer("pull", bytesPerSecond);
            }
            if (!shown && shownAt >= 0 && goneAt < 0) {
                goneAt = clock.elapsed();
                shownAtTheEnd = state.finished > 0 || state.done;
            }
            if (!state.done && transfers.barValue() >= 0) {
                if (transfers.barValue() < lastBar && !shown)
                    backwards << QString::number(transfers.barValue());
                lastBar = transfers.barValue();
            }
        });
        runTask(transfers.pullToComputer({ entryNamed(bench.graph->device(), "clip.bin") }), 30000);
        QCOMPARE(transfers.statusText(), QStringLiteral("Done — 1 verified ✓"));
        QVERIFY(shownAt >= 0);
        QVERIFY(goneAt >= 0);
        QVERIFY2(backwards.isEmpty(), qPrintable(backwards.join(", ")));
        if (outlivesTheHold) {
            QVERIFY2(goneAt - shownAt >= 1900, qPrintable(QString::number(goneAt - shownAt)));
            QVERIFY(!shownAtTheEnd); // it gave way to the byte line while the item ran
        } else {
            QVERIFY2(shownAtTheEnd || goneAt - shownAt >= 1900, qPrintable(QString::number(goneAt - shownAt)));
        }
        QCOMPARE(readFile(bench.computer() + "/clip.bin"), QByteArray(1200000, 'r'));
    }

    // adb that goes silent is ended after the limit and the item is tried again.
    void stallIsEndedAndRetried()
    {
        Bench bench;
        writeFile(bench.phone() + "/stuck.bin", QByteArray(300000, 's'));
        writeFile(bench.fake.home() + "/stall/pull", "40 once");
        QVERIFY(bench.open());
        TransferController &transfers = bench.transfers();
        transfers.setStallLimit(std::chrono::milliseconds(1500));
        QStringList notes;
        connect(&transfers, &state::HolderBase::changed, this, [&] {
            if (transfers.value() && !transfers.value()->note.isEmpty())
                notes << transfers.value()->note;
        });
        runTask(transfers.pullToComputer({ entryNamed(bench.graph->device(), "stuck.bin") }), 30000);
        QCOMPARE(transfers.statusText(), QStringLiteral("Done — 1 verified ✓"));
        QVERIFY(notes.contains(QStringLiteral("Retrying stuck.bin (2 of 3)…")));
        QCOMPARE(snapshot(bench.computer()), (QMap<QString, QByteArray> { { "stuck.bin", QByteArray(300000, 's') } }));
    }

    // The application ending mid-pull ends adb and leaves nothing behind.
    void quittingMidPullLeavesNothing()
    {
        Bench bench;
        writeFile(bench.phone() + "/big.bin", QByteArray(4 * 1024 * 1024, 'q'));
        bench.fake.slowTransfer("pull", 256 * 1024);
        QVERIFY(bench.open());
        const QString computer = bench.computer();
        auto running = bench.transfers().pullToComputer({ entryNamed(bench.graph->device(), "big.bin") });
        QVERIFY(spinUntil([&] { return bench.transfers().fraction() > 0.05; }, 15000));
        QVERIFY(!snapshot(computer).isEmpty());
        const QList<qint64> runs = pids(bench.fake);
        QVERIFY(!runs.isEmpty());
        QVERIFY(alive(runs.last()));
        // What quitting does to the state graph: the window's thread may
        // handle no event after it, so nothing may be left for later.
        bench.graph.reset();
        QVERIFY(snapshot(computer).isEmpty());
        QVERIFY(spinUntil([&] { return !alive(runs.last()); }, 3000));
        QVERIFY(snapshot(computer).isEmpty());
    }

    // Pulled files keep the phone's times, pushed files the computer's.
    void modificationTimesAreKept()
    {
        Bench bench;
        const QDateTime phoneTime(QDate(2020, 5, 17), QTime(10, 30), Qt::UTC);
        const QDateTime computerTime(QDate(2019, 1, 2), QTime(8, 0), Qt::UTC);
        writeFile(bench.phone() + "/Trip/p.jpg", "phone");
        setTime(bench.phone() + "/Trip/p.jpg", phoneTime);
        writeFile(bench.computer() + "/c.jpg", "computer");
        setTime(bench.computer() + "/c.jpg", computerTime);
        QVERIFY(bench.open());
        runTask(bench.transfers().pullToComputer({ entryNamed(bench.graph->device(), "Trip") }), 30000);
        QCOMPARE(QFileInfo(bench.computer() + "/Trip/p.jpg").lastModified().toUTC(), phoneTime);
        runTask(bench.transfers().pushToDevice({ entryNamed(bench.graph->computer(), "c.jpg") }), 30000);
        QCOMPARE(QFileInfo(bench.phone() + "/c.jpg").lastModified().toUTC(), computerTime);
    }
};

QTEST_GUILESS_MAIN(TransferBatchesTest)
#include "tst_transfer_batches.moc"
