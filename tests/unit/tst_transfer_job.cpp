#include "data/fs/local_fs_service.h"
#include "data/remote/remote_source.h"
#include "data/sides/folder_side.h"
#include "features/browser/transfers/transfer_job.h"
#include "features/browser/transfers/transfer_status.h"
#include "support/browser_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <coroutine>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// A "phone" that is another folder of the computer: a push or pull copies
// one file, refusing a taken name unless told to replace it.
class FolderSource final : public RemoteSource {
public:
    QString rootPath() const override { return QStringLiteral("/"); }
    QCoro::Task<QList<FileEntry>> list(QString path) const override { return LocalFsService().list(path); }
    QCoro::Task<qint64> statSize(QString path) const override { return LocalFsService().sizeOf(path); }
    QCoro::Task<void> mkdir(QString path) const override { return LocalFsService().mkdir(path); }
    QCoro::Task<void> move(QString from, QString to) const override { co_await LocalFsService().move(from, to); }
    QCoro::Task<void> remove(QString path) const override { return LocalFsService().remove(path); }
    QCoro::AsyncGenerator<TransferProgress> pull(
        FileEntry entry, QString localFolder, TransferOptions options) const override
    {
        return copy(entry, localFolder, options);
    }
    QCoro::AsyncGenerator<TransferProgress> push(
        FileEntry entry, QString deviceFolder, TransferOptions options) const override
    {
        return copy(entry, deviceFolder, options);
    }
    QCoro::AsyncGenerator<SearchBatch> search(
        QString, QString, SearchLimits, std::shared_ptr<CancelToken>) const override
    {
        co_return;
    }

private:
    static QCoro::AsyncGenerator<TransferProgress> copy(FileEntry entry, QString folder, TransferOptions options)
    {
        const QString target = QDir(folder).filePath(options.name.isEmpty() ? entry.name : options.name);
        if (QFile::exists(target) && !(options.replace && QFile::remove(target)))
            throw FileSystemException(QStringLiteral("Target already exists"), target);
        if (!QFile::copy(entry.path, target))
            throw FileSystemException(QStringLiteral("Could not copy"), target);
        co_yield TransferProgress::finished();
    }
};

// Hears the job as the transfer bar would; answers at once, or holds the
// question until told.
class Listener final : public TransferListener {
public:
    ConflictAnswer answer;
    // For a folder's question, when it differs.
    std::optional<ConflictAnswer> folderAnswer;
    bool hold = false;
    std::coroutine_handle<> waiter;
    QList<TransferConflict> questions;
    QStringList summaries; // beside each question
    TransferState state;
    int changes = 0;

    void transferChanged(const std::function<void(TransferState &)> &change) override
    {
        ++changes;
        change(state);
    }
    QCoro::Task<ConflictAnswer> conflictFound(TransferConflict conflict) override
    {
        questions << conflict;
        summaries << transferConflictSummary(state);
        if (hold) {
            struct Wait {
                Listener *listener;
                bool await_ready() const noexcept { return false; }
                void await_suspend(std::coroutine_handle<> handle) noexcept { listener->waiter = handle; }
                void await_resume() const noexcept { }
            };
            Wait wait { this };
            co_await wait;
        }
        co_return conflict.isDir &&folderAnswer ? *folderAnswer : answer;
    }
};

struct Folders {
    QTemporaryDir from;
    QTemporaryDir to;

    Folders()
    {
        writeFile(from.filePath("a.txt"), "new a");
        writeFile(from.filePath("b.txt"), "b");
        writeFile(to.filePath("a.txt"), "old");
    }
    QList<FileEntry> entries() const
    {
        return { { from.filePath("a.txt"), "a.txt", false, FileLocation::computer, 5, {} },
            { from.filePath("b.txt"), "b.txt", false, FileLocation::computer, 1, {} } };
    }
    TransferJob::Setup setup() const
    {
        TransferJob::Setup setup;
        setup.kind = TransferKind::push;
        setup.source = std::make_shared<FolderSource>();
        setup.from = std::make_shared<ComputerSide>(std::make_shared<LocalFsService>());
        setup.to = setup.from;
        setup.targetFolder = to.path();
        setup.cancel = std::make_shared<CancelToken>();
        return setup;
    }
};

} // namespace

class TransferJobTest : public QObject {
    Q_OBJECT
private slots:
    // The job asks its listener about the taken name, and nothing else decides.
    void theListenersAnswerDecidesATakenName_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QByteArray>("beside");
        QTest::addColumn<int>("skipped");
        QTest::newRow("keep both") << int(ConflictChoice::keepBoth) << QByteArray("old") << QByteArray("new a") << 0;
        QTest::newRow("replace") << int(ConflictChoice::replace) << QByteArray("new a") << QByteArray() << 0;
        QTest::newRow("skip") << int(ConflictChoice::skip) << QByteArray("old") << QByteArray() << 1;
    }
    void theListenersAnswerDecidesATakenName()
    {
        QFETCH(int, choice);
        QFETCH(QByteArray, kept);
        QFETCH(QByteArray, beside);
        QFETCH(int, skipped);
        Folders folders;
        Listener listener;
        listener.answer = { ConflictChoice(choice), false };
        const auto job = std::make_shared<TransferJob>(folders.setup(), listener);

        const TransferResult result = runTask(job->run(folders.entries()));

        QVERIFY(result.relist);
        QVERIFY(!result.sourceChanged);
        QCOMPARE(listener.questions.size(), 1);
        const TransferConflict &asked = listener.questions.first();
        QCOMPARE(asked.name, QStringLiteral("a.txt"));
        QVERIFY(!asked.isDir && !asked.existingIsDir);
        // The question carries both items, so the dialog can show what is at stake.
        QCOMPARE(asked.incoming.size, qint64(5)); // "new a"
        QCOMPARE(asked.existing.size, qint64(3)); // "old"
        QCOMPARE(asked.existing.path, folders.to.filePath("a.txt"));
        QCOMPARE(readFile(folders.to.filePath("a.txt")), kept);
        QCOMPARE(QFile::exists(folders.to.filePath("a (1).txt")), !beside.isEmpty());
        if (!beside.isEmpty())
            QCOMPARE(readFile(folders.to.filePath("a (1).txt")), beside);
        QCOMPARE(readFile(folders.to.filePath("b.txt")), QByteArray("b"));
        QVERIFY(listener.state.done);
        QCOMPARE(listener.state.skipped, skipped);
        QCOMPARE(listener.state.verifiedCount, 2 - skipped);
    }

    // Before a byte moves, each file is judged against the target: a file
    // of the same name and size, its time within 2 s, is already there and
    // left alone unasked; a name taken otherwise is asked about; a folder
    // holding nothing to ask about is merged unasked.
    void thePlanSortsNewAlreadyThereAndConflicts_data()
    {
        QTest::addColumn<QString>("targetName"); // empty: nothing of the name there
        QTest::addColumn<int>("sizeDelta");
        QTest::addColumn<int>("secondsOff");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("pull");
        QTest::newRow("missing") << QString() << 0 << 0 << "new" << false;
        QTest::newRow("same size and time") << "x.txt" << 0 << 0 << "there" << false;
        QTest::newRow("2 s later") << "x.txt" << 0 << 2 << "there" << false;
        QTest::newRow("2 s earlier") << "x.txt" << 0 << -2 << "there" << false;
        QTest::newRow("3 s later") << "x.txt" << 0 << 3 << "conflict" << false;
        QTest::newRow("3 s earlier") << "x.txt" << 0 << -3 << "conflict" << false;
        QTest::newRow("size differs") << "x.txt" << 1 << 0 << "conflict" << false;
        // A phone lists 10:00 for 10:00:30.
        QTest::newRow("listed to the minute") << "x.txt" << 0 << -30 << "there" << false;
        // The phone's shared storage matches names without regard to case, a
        // computer folder here with it.
        QTest::newRow("name differs in case, phone") << "X.txt" << 0 << 0 << "there" << false;
        QTest::newRow("name differs in case, computer") << "X.txt" << 0 << 0 << "new" << true;
    }
    void thePlanSortsNewAlreadyThereAndConflicts()
    {
        QFETCH(QString, targetName);
        QFETCH(int, sizeDelta);
        QFETCH(int, secondsOff);
        QFETCH(QString, expected);
        QFETCH(bool, pull);
        QTemporaryDir from;
        QTemporaryDir to;
        const QDateTime time(QDate(2024, 5, 2), QTime(10, 0, 30));
        const QByteArray bytes("12345");
        const QByteArray old = QByteArray(bytes.size() + sizeDelta, 'o');
        writeFileAt(from.filePath("x.txt"), bytes, time);
        writeFileAt(from.filePath("Album/x.txt"), bytes, time);
        writeFileAt(from.filePath("Album/y.txt"), "y", time);
        QVERIFY(QDir().mkpath(to.filePath("Album")));
        if (!targetName.isEmpty()) {
            writeFileAt(to.filePath(targetName), old, time.addSecs(secondsOff));
            writeFileAt(to.filePath("Album/" + targetName), old, time.addSecs(secondsOff));
        }
        Folders folders;
        TransferJob::Setup setup = folders.setup();
        setup.targetFolder = to.path();
        setup.kind = pull ? TransferKind::pull : TransferKind::push;
        Listener listener;
        listener.answer = { ConflictChoice::skip, false };
        listener.folderAnswer = ConflictAnswer { ConflictChoice::merge, false };
        const auto job = std::make_shared<TransferJob>(setup, listener);
        const QList<FileEntry> entries = runTask(LocalFsService().list(from.path()));

        runTask(job->run(entries));

        const int there = expected == "there" ? 2 : 0;
        const int conflicts = expected == "conflict" ? 2 : 0;
        QCOMPARE(listener.state.itemsTotal, 3);
        QCOMPARE(listener.state.plannedThere, there);
        QCOMPARE(listener.state.needAnswer, conflicts);
        QStringList questions;
        for (const TransferConflict &question : std::as_const(listener.questions))
            questions << question.name;
        // Album is asked about only when something inside it needs an answer.
        questions.sort();
        QCOMPARE(questions, (conflicts ? QStringList { "Album", "x.txt", "x.txt" } : QStringList {}));
        if (conflicts)
            QCOMPARE(listener.summaries.value(0), QStringLiteral("2 of 3 need an answer"));
        const QHash<QString, QString> ends { { "new", "Done — 3 verified ✓" },
            { "there", "Done — 1 verified ✓ · 2 already there" }, { "conflict", "Done — 1 verified ✓ · 2 skipped" } };
        QCOMPARE(transferStatusLine(listener.state), ends.value(expected));
        QCOMPARE(listener.state.alreadyThere, there);
        QCOMPARE(listener.state.skipped, conflicts);
        // What was there stays; only a new file is written.
        const QString landed = expected == "new" ? QStringLiteral("x.txt") : targetName;
        QCOMPARE(readFile(to.filePath(landed)), expected == "new" ? bytes : old);
        QCOMPARE(readFile(to.filePath("Album/" + landed)), expected == "new" ? bytes : old);
        if (!targetName.isEmpty())
            QCOMPARE(readFile(to.filePath(targetName)), old);
        QCOMPARE(readFile(to.filePath("Album/y.txt")), QByteArray("y"));
    }

    // Whoever listens goes away while a question waits: told "cancel", the
    // job ends there, says nothing more and is freed.
    void aJobLeftWhileAskingEndsAndIsFreed()
    {
        Folders folders;
        Listener listener;
        listener.hold = true;
        auto job = std::make_shared<TransferJob>(folders.setup(), listener);
        const std::weak_ptr<TransferJob> watched = job;
        QCoro::Task<TransferResult> running = job->run(folders.entries());
        QVERIFY(spinUntil([&] { return bool(listener.waiter); }));
        job.reset();
        QVERIFY(!watched.expired()); // the waiting run holds it

        watched.lock()->detach();
        const int heard = listener.changes;
        listener.answer = { ConflictChoice::cancel, false };
        std::exchange(listener.waiter, {}).resume();
        const TransferResult result = runTask(std::move(running));

        QVERIFY(!result.relist);
        QCOMPARE(listener.changes, heard);
        QVERIFY(watched.expired());
        QVERIFY(!QFile::exists(folders.to.filePath("b.txt")));
        QCOMPARE(readFile(folders.to.filePath("a.txt")), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TransferJobTest)
#include "tst_transfer_job.moc"
