#include "data/fs/local_fs_service.h"
#include "data/remote/remote_source.h"
#include "data/sides/folder_side.h"
#include "features/browser/transfers/transfer_job.h"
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
    bool hold = false;
    std::coroutine_handle<> waiter;
    QList<TransferConflict> questions;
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
        co_return answer;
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
