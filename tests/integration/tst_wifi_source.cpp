/*
 * Drives whole pulls and pushes of WifiSource against a companion server on this machine, which
 * keeps the phone's files in a local folder. drive() runs one transfer to its end and folds
 * progress records, failure and cancellation into an Outcome. Switches on the server make it
 * stall, hold or drop requests, and the tests then compare the trees on both sides with what
 * should be there. Because the trees include hidden entries, a forgotten staging folder or partial
 * copy fails a test. init() builds server, client and folders anew for each data row.
 */
#include "companion_fixture.h"
#include "data/remote/wifi_source.h"
#include "data/wireless/wireless_client.h"
#include "support/browser_fixture.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>
#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Phone-side root used in requests. The server's local() turns such a path into the folder on this
// machine that stands behind it.
const QString kHome = QStringLiteral("/storage/emulated/0");

// Everything under a folder, hidden items too, as sorted relative paths.
QStringList tree(const QString &folder)
{
    QStringList paths;
    // The System flag makes FIFOs and dangling links appear as well, so a special file that
    // slipped through a transfer would be seen.
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(folder).relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

// Test content in which a lost or misplaced block is noticed. The multiple of 13 alone would
// repeat after 256 bytes; adding i / 509 shifts the pattern slowly, so byte 0 is 0 but byte 512 is
// (6656 + 1) & 0xFF = 1.
QByteArray patterned(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    return bytes;
}

// How one transfer ended. A cancel sets the flag and leaves the failure text empty, so tests have
// to look at both fields to know that a transfer succeeded.
struct Outcome {
    // Filled while the transfer runs, so the records seen before a failure or cancel are still
    // here afterwards.
    QList<TransferProgress> records;
    QString failure; // text form, empty when it succeeded
    bool cancelled = false;
};

// Runs one pull or push to its end. `onRecord` sees every record as it comes.
Outcome drive(const WifiSource &source, bool pull, const FileEntry &entry, const QString &folder,
    TransferOptions options, std::function<void(const TransferProgress &)> onRecord = {})
{
    Outcome outcome;
    // The coroutine works on the lambda's captures by reference. Keeping the lambda in a named
    // local that outlives runTask() is what keeps those references valid while it is suspended.
    const auto consume = [&]() -> QCoro::Task<void> {
        auto progress = pull ? source.pull(entry, folder, options) : source.push(entry, folder, options);
        // Both begin() and the increment are awaited, since the next record may not exist yet. An
        // error in the transfer surfaces from one of these awaits and ends the loop.
        for (auto it = co_await progress.begin(); it != progress.end(); co_await ++it) {
            // The record is stored before the callback runs, so a callback that triggers a cancel
            // cannot lose the record that caused it.
            outcome.records.append(*it);
            if (onRecord)
                onRecord(*it);
        }
    };
    try {
        runTask(consume(), 20000);
    } catch (const CancelledException &) {
        // Handled ahead of the general handler, because a cancel is itself a std::exception and
        // would otherwise be reported as a failure text.
        outcome.cancelled = true;
    } catch (const std::exception &error) {
        outcome.failure = errorText(error);
    }
    return outcome;
}

} // namespace

class WifiSourceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CompanionServer> m_server;
    // Shared ownership, because every WifiSource made in the tests is handed this same client.
    std::shared_ptr<WirelessClient> m_client;
    std::unique_ptr<QTemporaryDir> m_local;

    // A subfolder of the temporary folder, not the folder itself, so that a file written next to
    // it by mistake can be found by listing the parent.
    QString computer() const { return m_local->filePath(QStringLiteral("computer")); }
    QString phoneFolder() const { return m_server->local(kHome + QStringLiteral("/in")); }

private slots:
    void init()
    {
        // The server has to be running before the client is made, as the client is given the
        // address the started server reports.
        m_server = std::make_unique<CompanionServer>();
        QVERIFY(m_server->start());
        m_client = std::make_shared<WirelessClient>(m_server->baseUrl(), QStringLiteral("1234"));
        m_local = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(computer()));
        QVERIFY(QDir().mkpath(phoneFolder()));
    }

    void cleanup()
    {
        // The client goes first, so that its connections end while the server is still there to
        // take it; the folder goes last.
        m_client.reset();
        m_server.reset();
        m_local.reset();
    }

    // Byte counts climb to the item's size and the sequence ends with "Done":
    // the transfer bar has bytes, speed and time left for companion phones too.
    void progressCarriesBytes_data()
    {
        // Rows cover both directions with a file and a folder, since a folder travels as an
        // archive and takes another path than a single file.
        QTest::addColumn<bool>("pull");
        QTest::addColumn<bool>("folder");
        QTest::newRow("download a file") << true << false;
        QTest::newRow("download a folder") << true << true;
        QTest::newRow("upload a file") << false << false;
        QTest::newRow("upload a folder") << false << true;
    }

    void progressCarriesBytes()
    {
        QFETCH(bool, pull);
        QFETCH(bool, folder);
        // 24 MiB, large enough that byte records are expected between the opening record and
        // "Done".
        const QByteArray bytes = patterned(24 << 20);
        FileEntry entry;
        if (pull) {
            const QString phonePath
                = folder ? kHome + QStringLiteral("/Trip/clip.bin") : kHome + QStringLiteral("/clip.bin");
            m_server->writePhoneFile(phonePath, bytes);
            // A folder entry carries size -1 because its size is not known in advance; a file
            // entry carries the exact byte count.
            entry = folder
                ? FileEntry { kHome + QStringLiteral("/Trip"), QStringLiteral("Trip"), true, FileLocation::device, -1,
                      {} }
                : FileEntry { phonePath, QStringLiteral("clip.bin"), false, FileLocation::device, bytes.size(), {} };
        } else {
            const QString local = folder ? m_local->filePath(QStringLiteral("Trip/clip.bin"))
                                         : m_local->filePath(QStringLiteral("clip.bin"));
            writeFile(local, bytes);
            entry = folder
                ? FileEntry { m_local->filePath(QStringLiteral("Trip")), QStringLiteral("Trip"), true,
                      FileLocation::computer, -1, {} }
                : FileEntry { local, QStringLiteral("clip.bin"), false, FileLocation::computer, bytes.size(), {} };
        }
        WifiSource source(m_client);
        const Outcome outcome = drive(source, pull, entry, pull ? computer() : kHome + QStringLiteral("/in/"), {});
        QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));

        const QList<TransferProgress> &records = outcome.records;
        // Three is the least that makes sense: the opening record, one with bytes, and the final
        // one. The index size() - 2 used further down relies on it.
        QVERIFY(records.size() >= 3);
        QCOMPARE(records.first().message, QStringLiteral("%1 %2…").arg(pull ? "Downloading" : "Uploading", entry.name));
        // A fraction of -1 stands for a transfer whose size is not known yet.
        QCOMPARE(records.first().fraction, -1.0);
        QVERIFY(records.last() == TransferProgress::finished());
        qint64 last = 0;
        // Runs over the records between the first and the last, which have been checked above.
        for (qsizetype i = 1; i + 1 < records.size(); ++i) {
            const TransferProgress &record = records[i];
            QCOMPARE(record.message, records.first().message);
            QVERIFY(!record.done);
            // Equal counts in a row are accepted; a step backwards or past the total is not. The
            // total is read from each record, so it need not be the same throughout.
            QVERIFY2(record.bytesDone >= last && record.bytesDone <= record.bytesTotal,
                qPrintable(QStringLiteral("%1 of %2 after %3").arg(record.bytesDone).arg(record.bytesTotal).arg(last)));
            QVERIFY(record.bytesTotal >= bytes.size()); // a folder's archive holds a little more
            QCOMPARE(record.fraction, double(record.bytesDone) / double(record.bytesTotal));
            last = record.bytesDone;
        }
        // The last record before "Done" must have reached its own total, so the bar does not jump
        // from a part to finished.
        QCOMPARE(last, records[records.size() - 2].bytesTotal);

        const QString landed = pull ? computer() + (folder ? "/Trip/clip.bin" : "/clip.bin")
                                    : phoneFolder() + (folder ? "/Trip/clip.bin" : "/clip.bin");
        QCOMPARE(readFile(landed), bytes);
        const QStringList expected = folder ? QStringList { "Trip", "Trip/clip.bin" } : QStringList { "clip.bin" };
        // Comparing the full tree, not just the landed file, also rules out leftovers of the
        // transfer in the target folder.
        QCOMPARE(tree(pull ? computer() : phoneFolder()), expected);
    }

    // Cancel stops the request under way at once (well inside the stall
    // limit, which would fail it otherwise) and leaves neither a partial copy nor a staging folder on either side.
    void cancelMidFileLeavesNothing_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::addColumn<bool>("folder");
        QTest::newRow("download a file") << true << false;
        QTest::newRow("download a folder") << true << true;
        QTest::newRow("upload a file") << false << false;
        QTest::newRow("upload a folder") << false << true;
    }

    void cancelMidFileLeavesNothing()
    {
        QFETCH(bool, pull);
        QFETCH(bool, folder);
        const QByteArray bytes = patterned(8 << 20);
        FileEntry entry;
        if (pull) {
            // The file sits inside Trip for both rows, so the same setup serves the single file
            // and its folder.
            m_server->writePhoneFile(kHome + QStringLiteral("/Trip/clip.bin"), bytes);
            // The server stops part-way through the body. Without this, a transfer over the local
            // link could finish before the cancel arrives.
            m_server->setSwitch(folder ? QStringLiteral("stall-zip") : QStringLiteral("stall-download"), "300000");
            entry = folder ? FileEntry { kHome + QStringLiteral("/Trip"), QStringLiteral("Trip"), true,
                FileLocation::device, -1, {} }
                           : FileEntry { kHome + QStringLiteral("/Trip/clip.bin"), QStringLiteral("clip.bin"), false,
                                 FileLocation::device, bytes.size(), {} };
        } else {
            writeFile(m_local->filePath(QStringLiteral("Trip/clip.bin")), bytes);
            m_server->setSwitch(QStringLiteral("hold-upload"), "300000");
            entry = folder ? FileEntry { m_local->filePath(QStringLiteral("Trip")), QStringLiteral("Trip"), true,
                FileLocation::computer, -1, {} }
                           : FileEntry { m_local->filePath(QStringLiteral("Trip/clip.bin")), QStringLiteral("clip.bin"),
                                 false, FileLocation::computer, bytes.size(), {} };
        }
        TransferOptions options;
        // Shared, as the timer callback below keeps its own reference to the token and may run
        // after the transfer has let go of it.
        options.cancel = std::make_shared<CancelToken>();
        options.stallLimit = std::chrono::seconds(15);
        WifiSource source(m_client);
        // Cancelled once bytes have moved, from the event loop as the bar's button would.
        const Outcome outcome = drive(source, pull, entry, pull ? computer() : kHome + QStringLiteral("/in/"), options,
            [&options](const TransferProgress &record) {
                // Each record with bytes schedules another cancel, so cancel() may be called more
                // than once for the same transfer.
                if (record.bytesDone > 0)
                    QTimer::singleShot(0, [token = options.cancel] { token->cancel(); });
            });
        // If the transfer ended some other way, the message printed is its failure, which tells a
        // stall from a real error.
        QVERIFY2(outcome.cancelled, qPrintable(outcome.failure));
        QVERIFY(std::any_of(outcome.records.cbegin(), outcome.records.cend(),
            [](const TransferProgress &record) { return record.bytesDone > 0; }));
        QCOMPARE(tree(computer()), QStringList());
        // The phone side is cleared by a request of its own once the upload is cut off.
        QVERIFY(spinUntil([this] { return tree(phoneFolder()).isEmpty(); }));
        // Cancelling an upload must not touch the source on the computer.
        if (!pull)
            QCOMPARE(readFile(m_local->filePath(QStringLiteral("Trip/clip.bin"))), bytes);
    }

    // A transfer that moves no byte for the stall limit fails (the transfer
    // controller then retries it) and leaves nothing behind.
    void stallEndsTheAttempt_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::newRow("download") << true;
        QTest::newRow("upload") << false;
    }

    void stallEndsTheAttempt()
    {
        QFETCH(bool, pull);
        const QByteArray bytes = patterned(4 << 20);
        FileEntry entry;
        if (pull) {
            m_server->writePhoneFile(kHome + QStringLiteral("/clip.bin"), bytes);
            // The download stops after a part of the 4 MiB, so the stall limit has to act in the
            // middle of a body and not while waiting for the first byte.
            m_server->setSwitch(QStringLiteral("stall-download"), "1000");
            entry = { kHome + QStringLiteral("/clip.bin"), QStringLiteral("clip.bin"), false, FileLocation::device,
                bytes.size(), {} };
        } else {
            writeFile(m_local->filePath(QStringLiteral("clip.bin")), bytes);
            m_server->setSwitch(QStringLiteral("hold-upload"), "1000");
            entry = { m_local->filePath(QStringLiteral("clip.bin")), QStringLiteral("clip.bin"), false,
                FileLocation::computer, bytes.size(), {} };
        }
        TransferOptions options;
        // One second keeps the test short. The same limit is used for both directions.
        options.stallLimit = std::chrono::seconds(1);
        WifiSource source(m_client);
        const Outcome outcome = drive(source, pull, entry, pull ? computer() : kHome + QStringLiteral("/in/"), options);
        // A stall must arrive as a failure and not as a cancel, because a cancelled transfer is
        // one the user gave up.
        QVERIFY(!outcome.cancelled);
        QVERIFY2(outcome.failure.contains(QStringLiteral("Timed out")), qPrintable(outcome.failure));
        QCOMPARE(tree(computer()), QStringList());
        // Polled and not checked once, as the staged part on the phone may be removed slightly
        // after the upload has failed here.
        QVERIFY(spinUntil([this] { return tree(phoneFolder()).isEmpty(); }));
    }

    // A folder goes up whole: an empty folder arrives, a FIFO is skipped
    // instead of blocking the walk, a backslash stays part of a name.
    void folderUploadKeepsItsShape()
    {
        const QString trip = m_local->filePath(QStringLiteral("Trip"));
        QVERIFY(QDir().mkpath(trip + QStringLiteral("/empty")));
        writeFile(trip + QStringLiteral("/a\\b.txt"), "backslash");
        writeFile(trip + QStringLiteral("/sub/x.jpg"), "x-bytes");
        // Opening a FIFO that has no writer blocks, so an upload that tried to read it would hang
        // until the time limit of drive().
        QCOMPARE(::mkfifo(QFile::encodeName(trip + QStringLiteral("/pipe")).constData(), 0600), 0);
        const QString lone = m_local->filePath(QStringLiteral("Lone"));
        // A folder with nothing in it has no file that would bring it along, so it arrives only if
        // the folder itself is sent.
        QVERIFY(QDir().mkpath(lone));

        WifiSource source(m_client);
        // Both folders go into the same target, one after the other over one source, so the second
        // run also shows that the first left the source usable.
        for (const QString &name : { QStringLiteral("Trip"), QStringLiteral("Lone") }) {
            const FileEntry entry { m_local->filePath(name), name, true, FileLocation::computer, -1, {} };
            const Outcome outcome = drive(source, false, entry, kHome + QStringLiteral("/in/"), {});
            QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
            QVERIFY(outcome.records.last() == TransferProgress::finished());
        }
        // Sorted like the result of tree(). The FIFO is missing from it, and the doubled backslash
        // is a single one in the name.
        const QStringList expected { "Lone", "Trip", "Trip/a\\b.txt", "Trip/empty", "Trip/sub", "Trip/sub/x.jpg" };
        QCOMPARE(tree(phoneFolder()), expected);
        QCOMPARE(readFile(phoneFolder() + QStringLiteral("/Trip/a\\b.txt")), QByteArray("backslash"));
    }

    // The last check before a copy lands: whatever name an entry carries (a
    // listing read before the listing rules, a name given by the caller), a
    // pull writes into the chosen folder or nowhere.
    void pullWritesOnlyIntoTheChosenFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("givenName");
        QTest::addColumn<bool>("folder");
        QTest::newRow("file climbing out") << "../up.bin"
                                           << "" << false;
        QTest::newRow("folder climbing out") << "../Trip"
                                             << "" << true;
        // A marker and not a path: data functions run before init(), so the temporary folder does
        // not exist yet. The test swaps in the real absolute path.
        QTest::newRow("absolute name") << "<abs>"
                                       << "" << false;
        QTest::newRow("name with a slash") << "sub/clip.bin"
                                           << "" << false;
        QTest::newRow("dot dot") << ".."
                                 << "" << true;
        QTest::newRow("given name climbing out") << "clip.bin"
                                                 << "../given.bin" << false;
    }

    void pullWritesOnlyIntoTheChosenFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, givenName);
        QFETCH(bool, folder);
        if (name == QLatin1String("<abs>"))
            name = m_local->filePath(QStringLiteral("abs.bin"));
        m_server->writePhoneFile(kHome + QStringLiteral("/Trip/clip.bin"), "phone bytes");
        // The phone path is valid in every row and the name or given name alone is bad, so a
        // refusal can only come from checking the name. The size 11 is the length of "phone
        // bytes".
        const FileEntry entry { kHome + (folder ? QStringLiteral("/Trip") : QStringLiteral("/Trip/clip.bin")), name,
            folder, FileLocation::device, folder ? -1 : 11, {} };
        TransferOptions options;
        // Empty in the rows that test the entry's own name, where that name is to be used.
        options.name = givenName;
        const Outcome outcome = drive(WifiSource(m_client), true, entry, computer(), options);
        QVERIFY2(outcome.failure.contains(QStringLiteral("Refused to write outside")), qPrintable(outcome.failure));
        // The parent folder is listed, not the target. A copy that climbed out, such as ../up.bin,
        // would appear here beside "computer".
        QCOMPARE(tree(m_local->path()), QStringList { "computer" });
    }

    // Replacing a file on the phone: the phone has the old file or the new
    // one at every moment, whichever step the link breaks at.
    void replaceKeepsTheOldFileUntilTheNewIsInPlace_data()
    {
        // A pattern matched against the source path of a move; the server drops the connection on
        // a match. It picks the step of the replacement that breaks.
        QTest::addColumn<QString>("dropMovesFrom");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("replaced") << ""
                                  << "new";
        // Matches the move of the new file out of its staging folder, whose name ends in .part. By
        // then the old file has been set aside, and it has to be moved back.
        QTest::newRow("the new file cannot be put in place") << R"(\.part/a\.txt$)"
                                                             << "old kept";
        // Also matches a source path ending in .old, the name the old file is set aside under, so
        // moving it back fails as well.
        QTest::newRow("nor the old one put back") << R"(\.(part/a\.txt|old)$)"
                                                  << "old aside";
    }

    void replaceKeepsTheOldFileUntilTheNewIsInPlace()
    {
        QFETCH(QString, dropMovesFrom);
        QFETCH(QString, outcome);
        m_server->writePhoneFile(kHome + QStringLiteral("/in/a.txt"), "old bytes");
        writeFile(m_local->filePath(QStringLiteral("a.txt")), "the new bytes");
        if (!dropMovesFrom.isEmpty())
            m_server->setSwitch(QStringLiteral("drop-move-from"), dropMovesFrom.toUtf8());
        // The size 13 is the length of "the new bytes".
        const FileEntry entry { m_local->filePath(QStringLiteral("a.txt")), QStringLiteral("a.txt"), false,
            FileLocation::computer, 13, {} };
        TransferOptions options;
        options.replace = true;
        const Outcome result = drive(WifiSource(m_client), false, entry, kHome + QStringLiteral("/in/"), options);
        // One file is left, the staging folder is gone.
        const QStringList items = tree(phoneFolder());
        // Exactly one entry in every outcome: the new file, the old one under its name, or the old
        // one under its set-aside name.
        QCOMPARE(items.size(), 1);
        const QString left = items.first();
        if (outcome == QLatin1String("new")) {
            QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
            QCOMPARE(left, QStringLiteral("a.txt"));
            QCOMPARE(readFile(phoneFolder() + QStringLiteral("/a.txt")), QByteArray("the new bytes"));
            return;
        }
        // What went wrong in the link's own words, then what became of the old file.
        const QRegularExpression said(QStringLiteral("^Exception: %1/in/a\\.txt was not replaced \\(.+\\); ")
                                          .arg(QRegularExpression::escape(kHome)));
        // The reason in brackets is left open, since its wording belongs to the network layer; the
        // path and the sentence around it are fixed. The home path is escaped so that it matches
        // literally.
        QVERIFY2(said.match(result.failure).hasMatch(), qPrintable(result.failure));
        if (outcome == QLatin1String("old kept")) {
            QVERIFY2(result.failure.endsWith(QStringLiteral("; the old file is kept")), qPrintable(result.failure));
            QCOMPARE(left, QStringLiteral("a.txt"));
        } else {
            // The set-aside name is not predicted. It is read from the folder and then looked for
            // in the message, so the user is told the name the file really has.
            QVERIFY(left.startsWith(QLatin1Char('.')));
            QVERIFY2(result.failure.endsWith(
                         QStringLiteral("; the old file could not be put back and is now %1/in/%2").arg(kHome, left)),
                qPrintable(result.failure));
        }
        // Holds for both failures: wherever the surviving file is, its content is the old one, not
        // a partial new one.
        QCOMPARE(readFile(phoneFolder() + QLatin1Char('/') + left), QByteArray("old bytes"));
    }

    void trashFolderSitsUnderTheRoot()
    {
        QCOMPARE(WifiSource(m_client).trashDir(), QStringLiteral("/storage/emulated/0/.AndroidTarnwickTrash"));
    }
};

QTEST_GUILESS_MAIN(WifiSourceTest)
#include "tst_wifi_source.moc"
