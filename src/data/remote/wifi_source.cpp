#include "data/remote/wifi_source.h"

#include "core/async/on_worker.h"
#include "core/logging/log_categories.h"
#include "core/models/path_text.h"
#include "core/models/trash_item.h"
#include "data/fs/local_fs_service.h"
#include "data/fs/place_copy.h"
#include "data/remote/staging_records.h"
#include "data/wireless/wireless_client.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <deque>
#include <optional>

namespace tarnwick {

namespace {

void throwIfCancelled(const TransferOptions &options)
{
    if (options.cancel && options.cancel->cancelled())
        throw CancelledException();
}

TransferControl controlOf(const TransferOptions &options)
{
    return { options.cancel, options.stallLimit };
}

// Carries the byte counts of a transfer under way to the progress sequence
// that reports them. The sequence is resumed from the event loop, never from
// inside the transfer's own callbacks, and at most once per turn however
// often bytes move.
class ProgressRelay : public std::enable_shared_from_this<ProgressRelay> {
public:
    struct Bytes {
        qint64 done = -1;
        qint64 total = -1;
    };

    ByteProgress callback()
    {
        return [weak = weak_from_this()](qint64 done, qint64 total) {
            if (const auto self = weak.lock()) {
                self->m_latest = Bytes { done, total };
                self->wakeSoon();
            }
        };
    }

    void finish(std::exception_ptr failure)
    {
        m_ended = true;
        m_failure = std::move(failure);
        wakeSoon();
    }

    // Suspends until bytes moved or the transfer ended.
    auto next()
    {
        struct Awaiter {
            ProgressRelay *relay;
            bool await_ready() const { return relay->m_latest || relay->m_ended; }
            void await_suspend(std::coroutine_handle<> awaiting) { relay->m_waiting = awaiting; }
            void await_resume() const { }
            // The sequence may be dropped while it waits.
            ~Awaiter() { relay->m_waiting = nullptr; }
        };
        return Awaiter { this };
    }

    std::optional<Bytes> take() { return std::exchange(m_latest, std::nullopt); }
    bool ended() const { return m_ended; }
    void rethrow() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    void wakeSoon()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, [self = shared_from_this()] {
            self->m_scheduled = false;
            if (const auto waiting = std::exchange(self->m_waiting, nullptr))
                waiting.resume();
        });
    }

    std::optional<Bytes> m_latest;
    bool m_ended = false;
    bool m_scheduled = false;
    std::exception_ptr m_failure;
    std::coroutine_handle<> m_waiting;
};

// Runs a transfer and tells the relay when it ended, and how.
QCoro::Task<void> relayed(std::shared_ptr<ProgressRelay> relay, std::function<QCoro::Task<void>()> work)
{
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    relay->finish(std::move(failure));
}

TransferProgress bytesRecord(const QString &message, const ProgressRelay::Bytes &bytes)
{
    const double fraction = bytes.total > 0 ? std::clamp(double(bytes.done) / double(bytes.total), 0.0, 1.0) : -1.0;
    return TransferProgress { fraction, message, false, bytes.done, bytes.total };
}

// The companion's download and upload keep a file's own name: both land in a
// hidden staging folder beside the target, are checked there, and are moved
// to their chosen name only when whole. The staging folder goes in every case.
QCoro::AsyncGenerator<TransferProgress> pullWith(
    std::shared_ptr<WirelessClient> client, FileEntry entry, QString localFolder, TransferOptions options)
{
    const QString name = options.name.isEmpty() ? entry.name : options.name;
    const QString message = QStringLiteral("Downloading %1…").arg(name);
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    TransferProgress started { -1.0, message, false };
    co_yield started;
    throwIfCancelled(options);
    qint64 expected = entry.isDir ? -1 : (options.expectedSize >= 0 ? options.expectedSize : entry.size);
    if (!entry.isDir && expected < 0)
        expected = co_await client->statSize(entry.path);
    const QString staging = temporaryBeside(localFolder, name);
    const QString target = QDir(localFolder).filePath(name);
    const QString copy = QDir(staging).filePath(posixFileName(entry.path));
    requireDirectlyIn(localFolder, staging);
    requireDirectlyIn(localFolder, target);
    requireDirectlyIn(staging, copy);
    QCoro::Task<bool> making = onWorker([staging] { return QDir().mkpath(staging); });
    if (!co_await std::move(making))
        throw FileSystemException(QStringLiteral("Creation failed"), staging);
    // The application is ending: no event will come to clean up later.
    const CancelSubscription onQuit(options.cancel, [staging](bool quitting) {
        if (quitting)
            removeTree(staging);
    });
    std::exception_ptr failure;
    try {
        auto relay = std::make_shared<ProgressRelay>();
        SaveOptions save;
        save.progress = relay->callback();
        save.control = controlOf(options);
        const QString remote = entry.path;
        const bool folder = entry.isDir;
        // relayed() holds the function, and so its captures, until the work ends.
        QCoro::Task<void> running = relayed(relay, [client, remote, staging, save, folder]() -> QCoro::Task<void> {
            if (folder)
                co_await client->downloadDir(remote, staging, save);
            else
                co_await client->download(remote, staging, save);
        });
        for (;;) {
            co_await relay->next();
            if (const auto bytes = relay->take()) {
                TransferProgress record = bytesRecord(message, *bytes);
                co_yield record;
            }
            if (relay->ended())
                break;
        }
        co_await std::move(running);
        relay->rethrow();
        throwIfCancelled(options);
        if (!entry.isDir) {
            QCoro::Task<qint64> measuring = onWorker([copy] { return QFileInfo(copy).size(); });
            const qint64 copied = co_await std::move(measuring);
            if (expected < 0 || copied != expected)
                throw SizeMismatchException(name, expected, copied);
        }
        const bool replace = options.replace;
        QCoro::Task<std::optional<FileSystemException>> placing
            = onWorker([copy, target, replace] { return placeCopy(copy, target, replace); });
        const std::optional<FileSystemException> problem = co_await std::move(placing);
        if (problem)
            throw *problem;
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<bool> cleaning = onWorker([staging] { return removeTree(staging); });
    co_await std::move(cleaning);
    if (failure)
        std::rethrow_exception(failure);
    TransferProgress finished = TransferProgress::finished();
    co_yield finished;
}

// The same failure with what became of the old file added; a lost
// connection stays one, so the connection controller still sees it.
[[noreturn]] void rethrowNotReplaced(const std::exception_ptr &failure, const QString &target, const QString &outcome)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkException &error) {
        throw NetworkException(error.kind(),
            QStringLiteral("%1 was not replaced (%2); %3").arg(target, error.message(), outcome), error.code());
    } catch (const AppException &error) {
        throw AppException(
            QStringLiteral("%1 was not replaced (%2); %3").arg(target, error.message(), outcome), error.code());
    }
}

// Puts the finished copy in the place of the phone's file so that the phone
// keeps one of the two at every moment: the old file goes aside under a
// hidden name, the copy takes its name, and only then is the old one
// deleted. When the copy cannot take its place, the old file is moved back.
QCoro::Task<void> replaceOnPhone(std::shared_ptr<WirelessClient> client, QString copy, QString target, QString aside)
{
    co_await client->move(target, aside);
    std::exception_ptr failure;
    try {
        co_await client->move(copy, target);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        try {
            co_await client->remove(aside);
        } catch (const std::exception &error) {
            // The new file is in place; the old one only takes room under its hidden name.
            qCWarning(lcTransfer).noquote()
                << "The replaced" << target << "stays on the phone as" << aside << "-" << errorText(error);
        }
        co_return;
    }
    bool restored = false;
    try {
        co_await client->move(aside, target);
        restored = true;
    } catch (...) {
    }
    rethrowNotReplaced(failure, target,
        restored ? QStringLiteral("the old file is kept")
                 : QStringLiteral("the old file could not be put back and is now %1").arg(aside));
}

// The size of an upload's copy on the phone. Asked right after the bytes
// went: a phone that no longer answers then has dropped the connection.
QCoro::Task<qint64> uploadedSize(std::shared_ptr<WirelessClient> client, QString path, QString name)
{
    try {
        co_return co_await client->checkedSize(path);
    } catch (const NetworkException &failure) {
        if (failure.kind() != NetworkException::Kind::socket && failure.kind() != NetworkException::Kind::protocol)
            throw;
        throw NetworkException(failure.kind(),
            QStringLiteral("Connection lost after %1 was sent: %2").arg(name, failure.message()), failure.code());
    }
}

// Recorded before the folder is made, so that one the phone is left with is
// found again. A record that cannot be written costs at most a hidden folder
// on the phone; the upload goes on.
QCoro::Task<bool> recordStaging(std::shared_ptr<StagingRecords> records, QString phone, QString staging)
{
    if (!records)
        co_return false;
    try {
        co_await records->add(phone, staging);
        co_return true;
    } catch (const std::exception &failure) {
        qCWarning(lcHttp).noquote() << "staging folder not recorded:" << errorText(failure);
        co_return false;
    }
}

// An upload goes to a hidden staging folder on the phone and is moved to its
// name only when whole: the companion has no way to name a partial upload, so
// a cut-off one is removed with the staging folder.
QCoro::AsyncGenerator<TransferProgress> pushWith(std::shared_ptr<WirelessClient> client,
    std::shared_ptr<StagingRecords> records, FileEntry entry, QString deviceFolder, TransferOptions options)
{
    const QString name = options.name.isEmpty() ? entry.name : options.name;
    const QString message = QStringLiteral("Uploading %1…").arg(name);
    TransferProgress started { -1.0, message, false };
    co_yield started;
    throwIfCancelled(options);
    qint64 expected = -1;
    if (!entry.isDir) {
        const QString local = entry.path;
        QCoro::Task<qint64> measuring = onWorker([local] { return QFileInfo(local).size(); });
        expected = co_await std::move(measuring);
    }
    const QString staging = temporaryBeside(deviceFolder, name);
    // Not a temporary's name: a sweep of stale temporaries must never take the
    // user's old file while it waits aside.
    QString aside = temporaryBeside(deviceFolder, name);
    aside.replace(aside.size() - 5, 5, QStringLiteral(".old"));
    const QString target = deviceFolder + name;
    const QString phone = client->baseUrl();
    std::exception_ptr failure;
    bool recorded = false;
    try {
        recorded = co_await recordStaging(records, phone, staging);
        co_await client->mkdir(staging);
        auto relay = std::make_shared<ProgressRelay>();
        const ByteProgress progress = relay->callback();
        const TransferControl control = controlOf(options);
        const QString local = entry.path;
        const bool folder = entry.isDir;
        QCoro::Task<void> running
            = relayed(relay, [client, local, staging, progress, control, folder]() -> QCoro::Task<void> {
                  if (folder)
                      co_await client->uploadFolder(local, staging, progress, control);
                  else
                      co_await client->upload(local, staging, progress, control);
              });
        for (;;) {
            co_await relay->next();
            if (const auto bytes = relay->take()) {
                TransferProgress record = bytesRecord(message, *bytes);
                co_yield record;
            }
            if (relay->ended())
                break;
        }
        co_await std::move(running);
        relay->rethrow();
        throwIfCancelled(options);
        const QString copy = staging + QLatin1Char('/') + posixFileName(entry.path);
        if (!entry.isDir) {
            const qint64 copied = co_await uploadedSize(client, copy, name);
            if (copied != expected)
                throw SizeMismatchException(name, expected, copied);
        }
        const QList<FileEntry> present = co_await client->list(deviceFolder);
        const auto existing = std::find_if(
            present.cbegin(), present.cend(), [&name](const FileEntry &item) { return item.name == name; });
        if (existing != present.cend()) {
            if (!options.replace || existing->isDir || entry.isDir)
                throw AppException(QStringLiteral("%1 already exists").arg(target), ErrorCode::alreadyExists);
            co_await replaceOnPhone(client, copy, target, aside);
        } else {
            co_await client->move(copy, target);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await client->remove(staging);
        if (recorded)
            co_await records->forget(phone, staging);
    } catch (...) {
        // The staging folder is hidden, and recorded for the next connect;
        // the first failure is what counts.
    }
    if (failure)
        std::rethrow_exception(failure);
    TransferProgress finished = TransferProgress::finished();
    co_yield finished;
}

// Breadth first, so that near results come first and a deep tree cannot
// keep the walk from its neighbours. One listing at a time: the phone serves
// transfers and the pane's listings over the same link meanwhile.
QCoro::AsyncGenerator<SearchBatch> walkSearch(std::shared_ptr<WirelessClient> client, QString folder, QString text,
    SearchLimits limits, std::shared_ptr<CancelToken> cancel)
{
    const QString root = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const auto cancelled = [&cancel] { return cancel && cancel->cancelled(); };
    struct Pending {
        QString folder;
        int depth = 0; // of the folder's entries
    };
    std::deque<Pending> queue { { root, 1 } };
    QElapsedTimer clock;
    clock.start();
    int listed = 0;
    int count = 0;
    QStringList unreadable;
    SearchBatch::End end = SearchBatch::End::complete;
    while (!queue.empty()) {
        if (cancelled())
            throw CancelledException();
        if (listed >= limits.maxFolders) {
            end = SearchBatch::End::capped;
            break;
        }
        if (clock.elapsed() >= limits.timeLimit.count()) {
            end = SearchBatch::End::timedOut;
            break;
        }
        const Pending next = queue.front();
        queue.pop_front();
        ++listed;
        QList<FileEntry> entries;
        try {
            entries = co_await client->list(next.folder);
        } catch (const NetworkException &) {
            throw; // the phone is gone: every further listing would fail alike
        } catch (const AppException &e) {
            if (next.folder == root)
                throw;
            unreadable.append(QStringLiteral("%1: %2").arg(next.folder, e.message()));
            continue;
        }
        if (cancelled())
            throw CancelledException();
        SearchBatch batch;
        for (const FileEntry &entry : std::as_const(entries)) {
            if (entry.name == QLatin1String(kPhoneTrashFolderName) || !entry.path.startsWith(root)
                || entry.path.size() == root.size())
                continue;
            if (entry.name.contains(text, Qt::CaseInsensitive)) {
                batch.found.append(entry);
                if (++count >= limits.maxResults) {
                    end = SearchBatch::End::capped;
                    break;
                }
            }
            if (entry.isDir && next.depth < limits.maxDepth)
                queue.push_back({ entry.path.endsWith(QLatin1Char('/')) ? entry.path : entry.path + QLatin1Char('/'),
                    next.depth + 1 });
        }
        if (end == SearchBatch::End::capped) {
            batch.unreadable = unreadable;
            batch.end = end;
            co_yield batch;
            co_return;
        }
        if (!batch.found.isEmpty())
            co_yield batch;
    }
    SearchBatch last;
    last.unreadable = unreadable;
    last.end = end;
    co_yield last;
}

} // namespace

WifiSource::WifiSource(std::shared_ptr<WirelessClient> client, std::shared_ptr<StagingRecords> staging)
    : m_client(std::move(client))
    , m_staging(std::move(staging))
{
}

QCoro::Task<QList<FileEntry>> WifiSource::list(QString path) const
{
    return m_client->list(std::move(path));
}

QCoro::Task<qint64> WifiSource::statSize(QString path) const
{
    return m_client->statSize(std::move(path));
}

QCoro::Task<void> WifiSource::mkdir(QString path) const
{
    return m_client->mkdir(std::move(path));
}

QCoro::Task<void> WifiSource::move(QString from, QString to) const
{
    return m_client->move(std::move(from), std::move(to));
}

QCoro::Task<void> WifiSource::remove(QString path) const
{
    return m_client->remove(std::move(path));
}

QCoro::AsyncGenerator<TransferProgress> WifiSource::pull(
    FileEntry entry, QString localFolder, TransferOptions options) const
{
    return pullWith(m_client, std::move(entry), std::move(localFolder), std::move(options));
}

QCoro::AsyncGenerator<TransferProgress> WifiSource::push(
    FileEntry entry, QString deviceFolder, TransferOptions options) const
{
    return pushWith(m_client, m_staging, std::move(entry), std::move(deviceFolder), std::move(options));
}

QCoro::AsyncGenerator<SearchBatch> WifiSource::search(
    QString folder, QString text, SearchLimits limits, std::shared_ptr<CancelToken> cancel) const
{
    return walkSearch(m_client, std::move(folder), std::move(text), limits, std::move(cancel));
}

QCoro::Task<void> WifiSource::removeLeftStaging(
    std::shared_ptr<WirelessClient> client, std::shared_ptr<StagingRecords> staging, QStringList paths)
{
    const QString phone = client->baseUrl();
    for (const QString &path : paths) {
        if (isTemporaryName(posixFileName(path))) {
            bool refused = false;
            try {
                co_await client->remove(path);
            } catch (const NetworkException &) {
                co_return;
            } catch (const AppException &) {
                refused = true;
            }
            if (refused) {
                // Gone already, or still there?
                QList<FileEntry> siblings;
                bool listed = false;
                try {
                    siblings = co_await client->list(posixParentPath(path));
                    listed = true;
                } catch (const NetworkException &) {
                    co_return;
                } catch (const AppException &) {
                }
                if (!listed || std::any_of(siblings.cbegin(), siblings.cend(), [&path](const FileEntry &item) {
                        return item.path == path;
                    }))
                    continue;
            }
        }
        co_await staging->forget(phone, path);
    }
}

} // namespace tarnwick
