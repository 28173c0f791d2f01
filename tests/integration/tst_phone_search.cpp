#include "companion_fixture.h"
#include "core/models/trash_item.h"
#include "data/adb/adb_parser.h"
#include "data/adb/adb_service.h"
#include "data/remote/remote_source.h"
#include "data/remote/wifi_source.h"
#include "data/wireless/wireless_client.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kSerial = QStringLiteral("R58M0SEARCH");
// The same storage on a phone without the shell protocol.
const QString kOldSerial = QStringLiteral("OLD0SEARCH");

struct Outcome {
    QList<FileEntry> found;
    QStringList unreadable;
    SearchBatch::End end = SearchBatch::End::none;
    int batches = 0;
};

QCoro::Task<Outcome> collect(QCoro::AsyncGenerator<SearchBatch> search)
{
    Outcome outcome;
    for (auto it = co_await search.begin(); it != search.end(); co_await ++it) {
        ++outcome.batches;
        const SearchBatch &batch = *it;
        outcome.found += batch.found;
        outcome.unreadable += batch.unreadable;
        outcome.end = batch.end;
    }
    co_return outcome;
}

QStringList sortedPaths(const QList<FileEntry> &entries)
{
    QStringList paths;
    for (const FileEntry &entry : entries)
        paths << entry.path;
    paths.sort();
    return paths;
}

void writeFile(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

// What a search must find, from the folder itself: every item below it whose
// name holds the text (ASCII case folded), outside any trash folder.
QStringList reference(const QString &hostFolder, const QString &deviceFolder, const QString &text)
{
    QStringList paths;
    QDirIterator it(hostFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(hostFolder.size() + 1);
        if (relative.split(QLatin1Char('/')).contains(QLatin1String(kPhoneTrashFolderName)))
            continue;
        if (it.fileName().toLower().contains(text.toLower()))
            paths << deviceFolder + QLatin1Char('/') + relative;
    }
    paths.sort();
    return paths;
}

// Every name that tried to become a command makes this file when it succeeds.
bool anyCanary(const QString &phoneDir)
{
    QDirIterator it(phoneDir, { QStringLiteral("pwned*") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return it.hasNext();
}

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0;
}

} // namespace

class PhoneSearchTest : public QObject {
    Q_OBJECT

    FakeAdb *m_fake = nullptr;
    QString m_phone;
    QString m_storage;

    AdbService service(std::chrono::milliseconds bound = std::chrono::milliseconds(15000)) const
    {
        return AdbService(FakeAdb::executable(), bound);
    }

    void linger(const QString &key, int seconds) const
    {
        writeFile(m_fake->home() + QStringLiteral("/linger/") + key, QByteArray::number(seconds));
    }

    qint64 lingeringPid(const QString &key) const
    {
        QFile file(m_fake->home() + QStringLiteral("/linger/") + key + QStringLiteral(".pid"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toLongLong() : 0;
    }

private slots:
    void initTestCase()
    {
        m_fake = new FakeAdb;
        m_phone = m_fake->addPhone({ kSerial, QStringLiteral("device"), QStringLiteral("Pixel"), {}, {} });
        m_storage = m_fake->storage(kSerial);
        m_fake->addPhone({ kOldSerial, QStringLiteral("device"), QStringLiteral("Old"), {}, {} });
        m_fake->dropShellProtocol(kOldSerial);
        const QString oldStorage = m_fake->storage(kOldSerial);
        QDir().rmdir(oldStorage);
        QVERIFY(QFile::link(m_storage, oldStorage));
        const QStringList names {
            QStringLiteral("Notes.TXT"),
            QStringLiteral(".hidden notes"),
            QStringLiteral("deep/er/still/notes.md"),
            QStringLiteral("notesdir/inside.txt"),
            QStringLiteral("a*b"),
            QStringLiteral("axb"),
            QStringLiteral("[x] notes"),
            QStringLiteral("x notes"),
            QStringLiteral("q?z"),
            QStringLiteral("qaz"),
            QStringLiteral("it's notes.txt"),
            QStringLiteral("$(touch pwned1)"),
            QStringLiteral("`touch pwned2`"),
            QStringLiteral("; touch pwned3 #"),
            QStringLiteral("-name notes"),
            QStringLiteral("back\\slash"),
            QStringLiteral("\"quoted\" notes"),
            QStringLiteral("line\nbreak notes"),
            QStringLiteral("sub/ Lead and trail "),
            QStringLiteral(".AndroidTarnwickTrash/notes trashed"),
            QStringLiteral("sub/.AndroidTarnwickTrash/notes trashed too"),
        };
        for (const QString &name : names)
            writeFile(m_storage + QStringLiteral("/Search/") + name);
        // Beside the folder, one with a name that starts like it.
        writeFile(m_storage + QStringLiteral("/Search2/notes outside.txt"));
        writeFile(m_storage + QStringLiteral("/notes at the root.txt"));
    }

    void cleanupTestCase() { delete m_fake; }

    void findsWhatTheFolderHoldsAndRunsNothingElse_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *text : { "notes", "NOTES", "a*b", "[x]", "q?z", "*", "?", "it's", "$(touch pwned1)",
                 "`touch pwned2`", "; touch pwned3 #", "'; touch pwned4; '", "\"; touch pwned5; \"", "-name",
                 "back\\slash", "\\", "\"quoted\"", "line\nbreak", " lead and trail ", "../Search2", "$HOME", ")" })
            QTest::newRow(text) << QString::fromUtf8(text);
    }

    void findsWhatTheFolderHoldsAndRunsNothingElse()
    {
        QFETCH(QString, text);
        m_fake->clearLog();
        const AdbService adb = service();
        const Outcome outcome = runTask(collect(adb.search(kSerial, QStringLiteral("/sdcard/Search/"), text)));

        QCOMPARE(sortedPaths(outcome.found),
            reference(m_storage + QStringLiteral("/Search"), QStringLiteral("/sdcard/Search"), text));
        QCOMPARE(outcome.end, SearchBatch::End::complete);
        QVERIFY(outcome.unreadable.isEmpty());
        for (const FileEntry &entry : outcome.found) {
            QCOMPARE(entry.location, FileLocation::device);
            QCOMPARE(entry.name, entry.path.section(QLatin1Char('/'), -1));
        }
        const QList<QStringList> runs = m_fake->log();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().mid(0, 4),
            (QStringList { QStringLiteral("-s"), kSerial, QStringLiteral("shell"), QStringLiteral("find") }));
        QVERIFY(!anyCanary(m_phone));
    }

    void foldersAreFilesAreSizedAndDepthIsBounded()
    {
        const AdbService adb = service();
        SearchLimits shallow;
        shallow.maxDepth = 2;
        const Outcome outcome
            = runTask(collect(adb.search(kSerial, QStringLiteral("/sdcard/Search"), QStringLiteral("notes"), shallow)));
        const QStringList paths = sortedPaths(outcome.found);
        QVERIFY(paths.contains(QStringLiteral("/sdcard/Search/notesdir")));
        QVERIFY(!paths.contains(QStringLiteral("/sdcard/Search/deep/er/still/notes.md")));
        for (const FileEntry &entry : outcome.found) {
            QCOMPARE(entry.isDir, entry.name == QLatin1String("notesdir"));
            QCOMPARE(entry.size, entry.isDir ? -1 : 1);
            QVERIFY(entry.modified.has_value());
        }
    }

    void namesComeBackByteForByte()
    {
        const QByteArray folder = QFile::encodeName(m_storage) + "/Bytes";
        QDir().mkpath(QString::fromUtf8(folder));
        const QByteArray name = "caf\xe9 \xff notes";
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        const AdbService adb = service();
        const Outcome outcome
            = runTask(collect(adb.search(kSerial, QStringLiteral("/sdcard/Bytes/"), QStringLiteral("notes"))));
        QCOMPARE(outcome.found.size(), 1);
        QCOMPARE(adb::encodeDeviceName(outcome.found.first().path), QByteArray("/sdcard/Bytes/") + name);
    }

    void resultsArriveBeforeTheEndAndStopEndsTheProcess()
    {
        linger(QStringLiteral("shell-find"), 60);
        const auto cleanup
            = qScopeGuard([this] { QFile::remove(m_fake->home() + QStringLiteral("/linger/shell-find")); });
        const AdbService adb = service();
        auto cancel = std::make_shared<CancelToken>();
        QList<FileEntry> first;
        SearchBatch::End firstEnd = SearchBatch::End::complete;
        bool stopped = false;
        const auto consume = [&]() -> QCoro::Task<void> {
            auto search = adb.search(kSerial, QStringLiteral("/sdcard/Search/"), QStringLiteral("notes"), {}, cancel);
            auto it = co_await search.begin();
            first = (*it).found;
            firstEnd = (*it).end;
            cancel->cancel();
            try {
                co_await ++it;
            } catch (const CancelledException &) {
                stopped = true;
            }
        };
        // Far within the 60 s the phone would still be at work.
        runTask(consume(), 10000);
        QVERIFY(!first.isEmpty());
        QCOMPARE(firstEnd, SearchBatch::End::none);
        QVERIFY(stopped);
        const qint64 pid = lingeringPid(QStringLiteral("shell-find"));
        QVERIFY(pid > 0);
        QVERIFY(spinUntil([pid] { return processGone(pid); }, 5000));
    }

    void limitsEndTheSearchWithWhatWasFound()
    {
        for (int i = 0; i < 30; ++i)
            writeFile(m_storage + QStringLiteral("/Many/file %1.jpg").arg(i));
        const AdbService adb = service();
        SearchLimits few;
        few.maxResults = 10;
        const Outcome capped
            = runTask(collect(adb.search(kSerial, QStringLiteral("/sdcard/Many/"), QStringLiteral(".jpg"), few)));
        QCOMPARE(capped.found.size(), 10);
        QCOMPARE(capped.end, SearchBatch::End::capped);

        linger(QStringLiteral("shell-find"), 60);
        const auto cleanup
            = qScopeGuard([this] { QFile::remove(m_fake->home() + QStringLiteral("/linger/shell-find")); });
        SearchLimits brief;
        brief.timeLimit = std::chrono::milliseconds(1500);
        const Outcome late
            = runTask(collect(adb.search(kSerial, QStringLiteral("/sdcard/Many/"), QStringLiteral(".jpg"), brief)));
        QCOMPARE(late.found.size(), 30);
        QCOMPARE(late.end, SearchBatch::End::timedOut);
        const qint64 pid = lingeringPid(QStringLiteral("shell-find"));
        QVERIFY(spinUntil([pid] { return processGone(pid); }, 5000));
    }

    void bothShellProtocols_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::newRow("shell protocol") << kSerial;
        QTest::newRow("no shell protocol") << kOldSerial;
    }

    // On phones "/sdcard" is a link: the pane's starting folder is searched
    // through it, with or without its trailing slash.
    void fromTheTopFolder_data() { bothShellProtocols_data(); }
    void fromTheTopFolder()
    {
        QFETCH(QString, serial);
        writeFile(m_storage + QStringLiteral("/Top/Down/Here/needle in a folder.jpg"));
        const AdbService adb = service();
        for (const QString &folder : { QStringLiteral("/sdcard"), QStringLiteral("/sdcard/") }) {
            const Outcome outcome = runTask(collect(adb.search(serial, folder, QStringLiteral("needle"))));
            QCOMPARE(sortedPaths(outcome.found),
                QStringList { QStringLiteral("/sdcard/Top/Down/Here/needle in a folder.jpg") });
            QCOMPARE(outcome.end, SearchBatch::End::complete);
            QVERIFY(outcome.unreadable.isEmpty());
        }
    }

    void foldersThePhoneRefusesAreNotedAndAMissingFolderFails_data() { bothShellProtocols_data(); }
    void foldersThePhoneRefusesAreNotedAndAMissingFolderFails()
    {
        QFETCH(QString, serial);
        const AdbService adb = service();
        m_fake->fail(QStringLiteral("shell-find"), 1,
            QStringLiteral("find: '/sdcard/Search/private': Permission denied\n"),
            QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 5 2024-05-01 10:00 /sdcard/Search/notes.txt\n"
                           "-rw-rw---- 1 u0_a1 media_rw 5 2024-05-01 10:00 /sdcard/Elsewhere/notes.txt\n"));
        const Outcome partial
            = runTask(collect(adb.search(serial, QStringLiteral("/sdcard/Search/"), QStringLiteral("notes"))));
        m_fake->clearFailure(QStringLiteral("shell-find"));
        QCOMPARE(sortedPaths(partial.found), QStringList { QStringLiteral("/sdcard/Search/notes.txt") });
        QCOMPARE(
            partial.unreadable, QStringList { QStringLiteral("find: '/sdcard/Search/private': Permission denied") });
        QCOMPARE(partial.end, SearchBatch::End::complete);

        try {
            runTask(collect(adb.search(serial, QStringLiteral("/sdcard/Nope/"), QStringLiteral("notes"))));
            QFAIL("a missing folder was searched");
        } catch (const AdbException &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("find failed: ")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("/sdcard/Nope")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("No such file or directory")), qPrintable(e.message()));
        }
    }

    void theCompanionWalkKeepsToItsBounds()
    {
        CompanionServer server;
        QVERIFY(server.start());
        const QString root = QStringLiteral("/storage/emulated/0/Search");
        for (const QString &name : { QStringLiteral("Notes.txt"), QStringLiteral("a/notes a.txt"),
                 QStringLiteral("a/b/notes b.txt"), QStringLiteral("a/b/c/notes c.txt"), QStringLiteral("a*b notes"),
                 QStringLiteral(".AndroidTarnwickTrash/notes trashed"), QStringLiteral("z/other.txt") })
            server.writePhoneFile(root + QLatin1Char('/') + name, "x");
        server.writePhoneFile(QStringLiteral("/storage/emulated/0/Search2/notes outside.txt"), "x");
        WifiSource source(std::make_shared<WirelessClient>(server.baseUrl(), QStringLiteral("1234")));

        const Outcome all = runTask(collect(source.search(root + QLatin1Char('/'), QStringLiteral("NOTES"), {}, {})));
        QCOMPARE(sortedPaths(all.found),
            (QStringList { root + QStringLiteral("/Notes.txt"), root + QStringLiteral("/a*b notes"),
                root + QStringLiteral("/a/b/c/notes c.txt"), root + QStringLiteral("/a/b/notes b.txt"),
                root + QStringLiteral("/a/notes a.txt") }));
        QCOMPARE(all.end, SearchBatch::End::complete);

        SearchLimits shallow;
        shallow.maxDepth = 2;
        const Outcome twoLevels = runTask(collect(source.search(root, QStringLiteral("notes"), shallow, {})));
        QCOMPARE(sortedPaths(twoLevels.found),
            (QStringList { root + QStringLiteral("/Notes.txt"), root + QStringLiteral("/a*b notes"),
                root + QStringLiteral("/a/notes a.txt") }));

        SearchLimits fewFolders;
        fewFolders.maxFolders = 2;
        server.clearLog();
        const Outcome bounded = runTask(collect(source.search(root, QStringLiteral("notes"), fewFolders, {})));
        QCOMPARE(bounded.end, SearchBatch::End::capped);
        QCOMPARE(server.requests().size(), 2);

        SearchLimits fewResults;
        fewResults.maxResults = 2;
        const Outcome capped = runTask(collect(source.search(root, QStringLiteral("notes"), fewResults, {})));
        QCOMPARE(capped.found.size(), 2);
        QCOMPARE(capped.end, SearchBatch::End::capped);

        server.setSwitch(QStringLiteral("status-list"), "404");
        try {
            runTask(collect(source.search(root, QStringLiteral("notes"), {}, {})));
            QFAIL("a folder the phone refused was searched");
        } catch (const AppException &e) {
            QCOMPARE(e.message(), QStringLiteral("list failed: HTTP 404"));
        }
    }
};

QTEST_GUILESS_MAIN(PhoneSearchTest)
#include "tst_phone_search.moc"
