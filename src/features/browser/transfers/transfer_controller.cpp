#include "features/browser/transfers/transfer_controller.h"

#include "core/async/on_worker.h"
#include "core/errors/errors.h"
#include "core/logging/log_categories.h"
#include "core/models/item_tree.h"
#include "core/models/path_text.h"
#include "data/fs/local_fs_service.h"
#include "data/remote/remote_source.h"
#include "data/sides/folder_side.h"
#include "data/sides/folder_tree.h"
#include "features/browser/browser_providers.h"
#include "features/browser/panes/pane_controller.h"
#include "features/browser/transfers/conflict_rules.h"
#include "features/browser/transfers/transfer_status.h"
#include "features/shell/local_fs_provider.h"
#include "features/trash/trash_controller.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <chrono>

namespace tarnwick {

namespace {

constexpr qsizetype kWorkerChildren = 1000;

bool isCancel(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledException &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

struct TransferController::Batch {
    TransferKind kind = TransferKind::pull;
    bool pull = true;
    bool move = false;
    ConflictPolicy policy = ConflictPolicy::ask;
    std::shared_ptr<const RemoteSource> source;
    std::shared_ptr<CancelToken> cancel;
    bool caseInsensitive = false;
    std::optional<ConflictChoice> fileChoiceForAll;
    std::optional<ConflictChoice> folderChoiceForAll;
    qint64 bytesBeforeItem = 0;
    QElapsedTimer clock;
    qint64 lastSampleMs = 0;
    qint64 lastSampleBytes = 0;
    bool failedItem = false; // a mismatch or skip below the current top-level entry
    QHash<QString, qint64> folderBytes; // top-level folders, measured before the batch starts
    std::exception_ptr error;

    // Where the entries are and where they go: the computer and the phone,
    // one way round or the other.
    std::shared_ptr<const FolderSide> from;
    std::shared_ptr<const FolderSide> to;
    QString join(const QString &folder, const QString &name) const { return posixJoin(folder, name); }
};

struct TransferController::Decision {
    ConflictChoice choice = ConflictChoice::replace;
    QString name;
    bool replace = false;
};

TransferController::TransferController(state::Container &container)
    : ValueHolder(std::nullopt)
    , m_container(container)
{
}

TransferController::~TransferController()
{
    // The application is ending: adb is stopped and its temporary removed now.
    if (m_cancel)
        m_cancel->cancel(true);
    // A batch waiting for an answer hears "cancel" and ends here, touching
    // nothing of this controller on its way out, so its frames are freed.
    if (std::coroutine_handle<> waiter = std::exchange(m_answerWaiter, {})) {
        m_closing = true;
        m_answer = ConflictChoice::cancel;
        m_answerForAll = false;
        m_answerReady = true;
        waiter.resume();
    }
}

std::unique_ptr<TransferController> TransferController::create(state::Container &container)
{
    return std::make_unique<TransferController>(container);
}

QCoro::Task<void> TransferController::withRetry(
    std::function<QCoro::Task<void>()> step, std::function<void(int)> onRetry)
{
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_await step();
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt >= kAttempts || isCancel(failure))
            std::rethrow_exception(failure);
        co_await QCoro::sleepFor(std::chrono::milliseconds(kPauseMs));
        if (onRetry)
            onRetry(attempt + 1);
    }
}

void TransferController::update(const std::function<void(TransferState &)> &change)
{
    if (!value())
        return;
    TransferState next = *value();
    change(next);
    publish(next);
}

bool TransferController::caseInsensitiveFolder(const QString &folder)
{
    return folderIgnoresCase(folder);
}

QCoro::Task<bool> TransferController::targetIgnoresCase(TransferKind kind, QString folder)
{
    return transferTargetIgnoresCase(kind, std::move(folder));
}

QString TransferController::keepBothName(
    const QString &name, bool isDir, const QStringList &taken, bool caseInsensitive)
{
    return tarnwick::keepBothName(name, isDir, taken, caseInsensitive);
}

QCoro::Task<void> TransferController::pullToComputer(QList<FileEntry> entries, bool move, ConflictPolicy conflicts)
{
    return run(TransferKind::pull, std::move(entries), move, conflicts);
}

QCoro::Task<void> TransferController::pullInto(QList<FileEntry> entries, QString folder)
{
    return run(TransferKind::pull, std::move(entries), false, ConflictPolicy::ask, std::move(folder));
}

QCoro::Task<void> TransferController::pushToDevice(QList<FileEntry> entries, bool move, ConflictPolicy conflicts)
{
    return run(TransferKind::push, std::move(entries), move, conflicts);
}

void TransferController::answerConflict(const QString &choice, bool applyToAll)
{
    if (!conflictPending() || m_answerReady)
        return;
    static const QHash<QString, ConflictChoice> choices { { QStringLiteral("replace"), ConflictChoice::replace },
        { QStringLiteral("keepBoth"), ConflictChoice::keepBoth }, { QStringLiteral("skip"), ConflictChoice::skip },
        { QStringLiteral("merge"), ConflictChoice::merge } };
    const auto found = choices.constFind(choice);
    if (found == choices.cend())
        return;
    giveAnswer(*found, applyToAll);
}

void TransferController::giveAnswer(ConflictChoice choice, bool applyToAll)
{
    m_answer = choice;
    m_answerForAll = applyToAll;
    m_answerReady = true;
    // Resumed from the event loop, not from inside the caller (a QML handler).
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A question asked since this answer was given waits for its own.
            if (!m_answerReady)
                return;
            if (std::coroutine_handle<> waiter = std::exchange(m_answerWaiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

void TransferController::cancel()
{
    if (!isBusy() || !m_cancel)
        return;
    m_cancel->cancel();
    if (conflictPending() && !m_answerReady)
        giveAnswer(ConflictChoice::cancel, false);
}

QCoro::Task<ConflictChoice> TransferController::ask(TransferConflict conflict)
{
    m_answerReady = false;
    update([conflict](TransferState &s) { s.conflict = conflict; });
    struct Answer {
        TransferController *controller;
        bool await_ready() const noexcept { return controller->m_answerReady; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { controller->m_answerWaiter = waiter; }
        void await_resume() const noexcept { }
    };
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    Answer answer { this };
    co_await answer;
    if (m_closing)
        co_return ConflictChoice::cancel;
    update([](TransferState &s) { s.conflict.reset(); });
    co_return m_answer;
}

// What to do with an entry given what its target folder holds.
QCoro::Task<TransferController::Decision> TransferController::decide(
    std::shared_ptr<Batch> batch, FileEntry entry, QList<FileEntry> present)
{
    QPointer<TransferController> self(this);
    Decision decision { ConflictChoice::replace, entry.name, false };
    const FileEntry *taken = findTaken(present, entry.name, batch->caseInsensitive);
    if (!taken)
        co_return decision;
    const bool bothFolders = entry.isDir && taken->isDir;
    const bool bothFiles = !entry.isDir && !taken->isDir;
    QStringList names;
    for (const FileEntry &item : present)
        names << item.name;
    if (batch->policy == ConflictPolicy::skip) {
        decision.choice = ConflictChoice::skip;
        co_return decision;
    }
    std::optional<ConflictChoice> &forAll = bothFolders ? batch->folderChoiceForAll : batch->fileChoiceForAll;
    ConflictChoice choice;
    if (forAll) {
        choice = *forAll;
    } else {
        const TransferConflict question { entry.name, entry.isDir, taken->isDir };
        choice = co_await ask(question);
        if (!self || m_closing)
            co_return Decision { ConflictChoice::cancel, {}, false };
        if (m_answerForAll && choice != ConflictChoice::cancel)
            forAll = choice;
    }
    // An answer that does not fit this pair (Replace for a folder, Merge for
    // a file) keeps both: nothing is lost either way.
    if ((choice == ConflictChoice::replace && !bothFiles) || (choice == ConflictChoice::merge && !bothFolders))
        choice = ConflictChoice::keepBoth;
    decision.choice = choice;
    if (choice == ConflictChoice::replace) {
        decision.replace = true;
        decision.name = taken->name;
    } else if (choice == ConflictChoice::keepBoth) {
        decision.name = keepBothName(entry.name, entry.isDir, names, batch->caseInsensitive);
    } else if (choice == ConflictChoice::merge) {
        decision.name = taken->name;
    }
    co_return decision;
}

void TransferController::progress(Batch &batch, qint64 itemBytesDone, double fraction)
{
    const qint64 now = batch.clock.elapsed();
    update([&](TransferState &s) {
        if (fraction >= 0)
            s.fraction = fraction;
        s.note.clear();
        s.bytesDone = batch.bytesBeforeItem + std::max<qint64>(0, itemBytesDone);
        const qint64 elapsed = now - batch.lastSampleMs;
        if (elapsed >= 250) {
            const double rate = double(s.bytesDone - batch.lastSampleBytes) * 1000.0 / double(elapsed);
            // Smoothed over a few seconds, so one slow chunk does not swing it.
            s.bytesPerSecond = s.bytesPerSecond > 0 ? s.bytesPerSecond * 0.85 + rate * 0.15 : rate;
            batch.lastSampleMs = now;
            batch.lastSampleBytes = s.bytesDone;
        }
        if (s.bytesPerSecond > 0 && s.bytesTotal >= s.bytesDone)
            s.secondsLeft = qint64(double(s.bytesTotal - s.bytesDone) / s.bytesPerSecond + 0.5);
    });
}

// One item into `folder` under `name`. True when it landed and checked out;
// false when it mismatched. Other failures (after the retries) and a
// cancellation are thrown.
QCoro::Task<bool> TransferController::transferItem(
    std::shared_ptr<Batch> batch, FileEntry entry, QString folder, QString name, bool replace)
{
    QPointer<TransferController> self(this);
    if (!batch->pull && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/'); // a phone folder to push into
    TransferOptions options;
    options.name = name;
    options.replace = replace;
    options.stallLimit = m_stallLimit;
    options.cancel = batch->cancel;
    // A folder's progress is adb's fraction of the bytes measured up front.
    const qint64 knownSize = entry.isDir ? batch->folderBytes.value(entry.path, -1) : entry.size;
    std::function<QCoro::Task<void>()> step = [self, batch, entry, folder, options, knownSize]() -> QCoro::Task<void> {
        auto records
            = batch->pull ? batch->source->pull(entry, folder, options) : batch->source->push(entry, folder, options);
        for (auto it = co_await records.begin(); it != records.end(); co_await ++it) {
            const TransferProgress record = *it;
            if (!self || record.done)
                continue;
            qint64 bytes = record.bytesDone;
            if (bytes < 0 && record.fraction >= 0 && knownSize > 0)
                bytes = qint64(record.fraction * double(knownSize));
            if (record.fraction >= 0 || bytes >= 0)
                self->progress(*batch, bytes, record.fraction);
        }
    };
    const QString shown = name;
    std::function<void(int)> onRetry = [self, shown](int attempt) {
        if (self)
            self->update([&](TransferState &s) {
                s.fraction = 0;
                s.note = QStringLiteral("Retrying %1 (%2 of %3)…").arg(shown).arg(attempt).arg(kAttempts);
            });
    };
    try {
        co_await withRetry(std::move(step), std::move(onRetry));
    } catch (const SizeMismatchException &) {
        co_return false;
    }
    if (!self || !entry.isDir)
        co_return true;
    // A folder copied whole: every item of the original has its counterpart.
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    const QString copy = batch->join(folder, name);
    QCoro::Task<ItemTree> walkingOriginal = batch->from->tree(entry.path, batch->cancel);
    const ItemTree original = co_await std::move(walkingOriginal);
    QCoro::Task<ItemTree> walkingCopy = batch->to->tree(copy, batch->cancel, &original);
    const ItemTree copied = co_await std::move(walkingCopy);
    if (original.size() <= kWorkerChildren)
        co_return treeCopied(original, copied);
    QCoro::Task<bool> comparing = onWorker([original, copied] { return treeCopied(original, copied); });
    co_return co_await std::move(comparing);
}

// A folder onto a folder of the same name: each child is decided on its own.
QCoro::Task<bool> TransferController::mergeFolder(
    std::shared_ptr<Batch> batch, FileEntry entry, QString targetFolder, int depth)
{
    QPointer<TransferController> self(this);
    // A link to a folder above, on both sides, would merge without end.
    if (depth > TreeLimits {}.maxDepth)
        throw TreeTooLargeException::tooDeep(entry.name, TreeLimits {}.maxDepth);
    const QList<FileEntry> children = co_await batch->from->list(entry.path);
    QList<FileEntry> present = co_await batch->to->list(targetFolder);
    bool whole = true;
    for (const FileEntry &child : children) {
        if (!self || batch->cancel->cancelled())
            throw CancelledException();
        const Decision decision = co_await decide(batch, child, present);
        if (!self || decision.choice == ConflictChoice::cancel)
            throw CancelledException();
        if (decision.choice == ConflictChoice::skip) {
            whole = false;
            update([](TransferState &s) { s.skipped += 1; });
            continue;
        }
        if (decision.choice == ConflictChoice::merge) {
            const QString into = batch->join(targetFolder, decision.name);
            const bool merged = co_await mergeFolder(batch, child, into, depth + 1);
            whole = whole && merged;
            continue;
        }
        const qint64 before = batch->bytesBeforeItem;
        const bool checked = co_await transferItem(batch, child, targetFolder, decision.name, decision.replace);
        if (!self)
            throw CancelledException();
        batch->bytesBeforeItem = before + (child.isDir ? 0 : std::max<qint64>(0, child.size));
        present.append(FileEntry { batch->join(targetFolder, decision.name), decision.name, child.isDir,
            batch->pull ? FileLocation::computer : FileLocation::device, child.size, child.modified });
        const QString name = child.name;
        update([checked, name](TransferState &s) {
            if (checked)
                s.verifiedCount += 1;
            else
                s.mismatched << name;
        });
        whole = whole && checked;
    }
    co_return whole;
}

QCoro::Task<void> TransferController::run(
    TransferKind kind, QList<FileEntry> entries, bool move, ConflictPolicy conflicts, QString into)
{
    if (isBusy() || entries.isEmpty())
        co_return;
    const std::shared_ptr<const RemoteSource> source = m_container.get<SelectedSourceProvider>().value();
    if (!source)
        co_return;
    QPointer<TransferController> self(this);
    auto batch = std::make_shared<Batch>();
    batch->kind = kind;
    batch->pull = kind == TransferKind::pull;
    batch->move = move;
    batch->policy = conflicts;
    batch->source = source;
    const auto computerSide = std::make_shared<ComputerSide>(m_container.get<LocalFsServiceProvider>().value());
    const auto phoneSide = std::make_shared<PhoneSide>(source, QString());
    batch->from = batch->pull ? std::shared_ptr<const FolderSide>(phoneSide) : computerSide;
    batch->to = batch->pull ? std::shared_ptr<const FolderSide>(computerSide) : phoneSide;
    batch->cancel = std::make_shared<CancelToken>();
    batch->clock.start();
    m_cancel = batch->cancel;
    const bool pull = batch->pull;
    PaneController &computerPane = paneFor(m_container, PaneSide::computer);
    PaneController &devicePane = paneFor(m_container, PaneSide::device);
    const QString target = !into.isEmpty() ? into : pull ? computerPane.path() : devicePane.path();
    TrashController &trash = m_container.get<TrashController>();
    // A move trashes its originals on the phone they came from, whatever is selected by then.
    const std::optional<RemoteDevice> batchDevice = m_container.get<SelectedDeviceProvider>().value();
    const std::optional<TrashPhone> batchPhone = batchDevice
        ? std::optional<TrashPhone>(TrashPhone { source, batchDevice->id, batchDevice->shortName() })
        : std::nullopt;
    bool sourceSideChanged = false;
    const int total = static_cast<int>(entries.size());

    // Set before the first wait, so a second start in this turn sees a busy controller.
    TransferState first;
    first.kind = kind;
    first.name = entries.first().name;
    first.move = move;
    first.index = 1;
    first.total = total;
    first.outsidePanes = !into.isEmpty();
    publish(first);

    QString failure;
    try {
        // The whole batch's bytes up front; folders measured through their
        // listings, which run as child processes or on workers.
        qint64 bytesTotal = 0;
        for (const FileEntry &entry : entries) {
            if (entry.isDir) {
                const QString folder = entry.path;
                QCoro::Task<ItemTree> measuring = batch->from->tree(folder, batch->cancel);
                const ItemTree tree = co_await std::move(measuring);
                const qint64 bytes = treeBytes(tree);
                bytesTotal += bytes;
                batch->folderBytes.insert(folder, bytes);
            } else {
                bytesTotal += std::max<qint64>(0, entry.size);
            }
            if (!self)
                co_return;
        }
        update([bytesTotal](TransferState &s) { s.bytesTotal = bytesTotal; });
        QCoro::Task<bool> probing = targetIgnoresCase(kind, target);
        batch->caseInsensitive = co_await std::move(probing);
        QList<FileEntry> present = co_await batch->to->list(target);
        if (!self)
            co_return;

        for (int k = 0; k < total; ++k) {
            const FileEntry entry = entries.at(k);
            if (batch->cancel->cancelled())
                throw CancelledException();
            update([&entry, k](TransferState &s) {
                s.name = entry.name;
                s.index = k + 1;
                s.fraction = 0;
                s.note.clear();
            });
            const Decision decision = co_await decide(batch, entry, present);
            if (!self)
                co_return;
            if (decision.choice == ConflictChoice::cancel)
                throw CancelledException();
            const qint64 itemBytes
                = entry.isDir ? batch->folderBytes.value(entry.path, -1) : std::max<qint64>(0, entry.size);
            const qint64 before = batch->bytesBeforeItem;
            bool checked = true;
            if (decision.choice == ConflictChoice::skip) {
                update([](TransferState &s) {
                    s.skipped += 1;
                    s.finished += 1;
                });
                continue;
            }
            if (decision.choice == ConflictChoice::merge) {
                const QString into = batch->join(target, decision.name);
                checked = co_await mergeFolder(batch, entry, into);
                if (!self)
                    co_return;
            } else {
                checked = co_await transferItem(batch, entry, target, decision.name, decision.replace);
                if (!self)
                    co_return;
                present.append(FileEntry { batch->join(target, decision.name), decision.name, entry.isDir,
                    pull ? FileLocation::computer : FileLocation::device, entry.size, entry.modified });
                const QString name = entry.name;
                update([checked, name](TransferState &s) {
                    if (checked)
                        s.verifiedCount += 1;
                    else
                        s.mismatched << name;
                });
            }
            if (itemBytes >= 0)
                batch->bytesBeforeItem = before + itemBytes;
            update([batch](TransferState &s) {
                s.fraction = 1;
                s.finished += 1;
                s.bytesDone = std::max(s.bytesDone, batch->bytesBeforeItem);
            });
            qCDebug(lcTransfer).noquote() << (pull ? "pull" : "push") << entry.path << "into" << target
                                          << (checked ? "verified" : "not verified");
            // The original goes to the trash only once its whole copy checked out.
            if (move && checked) {
                const bool trashed = co_await trash.trash(entry, batchPhone);
                if (!self)
                    co_return;
                sourceSideChanged = sourceSideChanged || trashed;
                if (!trashed) {
                    const QString reason = trash.lastTrashFailure();
                    update([reason](TransferState &s) {
                        s.originalKept = QStringLiteral("it could not be moved to the trash");
                        if (!reason.isEmpty())
                            s.originalKept += QStringLiteral(": ") + reason;
                    });
                } else if (const QString note = trash.lastTrashNote(); !note.isEmpty()) {
                    update([note](TransferState &s) { s.originalKept = note; });
                }
            }
        }
    } catch (...) {
        if (isCancel(std::current_exception())) {
            if (self && !m_closing)
                update([batch](TransferState &s) {
                    s.bytesDone = batch->bytesBeforeItem; // the half-written item is gone
                    s.cancelled = true;
                    s.done = true;
                    s.conflict.reset();
                    s.note.clear();
                });
        } else {
            failure = errorText(std::current_exception());
        }
    }
    if (!self || m_closing)
        co_return;
    if (!failure.isEmpty()) {
        update([failure, batch](TransferState &s) {
            s.bytesDone = batch->bytesBeforeItem;
            s.error = failure;
            s.done = true;
            s.note.clear();
        });
        co_return;
    }
    update([](TransferState &s) {
        s.done = true;
        s.verified = s.mismatched.isEmpty();
        s.note.clear();
        s.secondsLeft = -1;
    });
    PaneController &targetPane = pull ? computerPane : devicePane;
    PaneController &sourcePane = pull ? devicePane : computerPane;
    targetPane.refresh();
    if (sourceSideChanged)
        sourcePane.refresh();
}

QString TransferController::statusLine(const TransferState &state)
{
    return transferStatusLine(state);
}

QString TransferController::detailLine(const TransferState &state)
{
    return transferDetailLine(state);
}

bool TransferController::warning() const
{
    const auto &state = value();
    return state && (state->error || (state->done && (!state->mismatched.isEmpty() || !state->originalKept.isEmpty())));
}

double TransferController::barValue() const
{
    const auto &state = value();
    if (!state)
        return -1;
    // A batch that stopped short shows how far it got, not a full bar.
    if (state->done && (state->error || state->cancelled) && state->bytesTotal > 0)
        return std::clamp(double(state->bytesDone) / double(state->bytesTotal), 0.0, 1.0);
    if (state->done)
        return 1;
    if (state->bytesTotal > 0 && state->bytesDone > 0)
        return std::clamp(double(state->bytesDone) / double(state->bytesTotal), 0.0, 1.0);
    return state->fraction > 0 ? std::min(state->fraction, 1.0) : -1;
}

void TransferController::transferEntries(bool fromDevice, QList<FileEntry> entries, bool move)
{
    if (entries.isEmpty())
        return;
    if (fromDevice)
        pullToComputer(std::move(entries), move);
    else
        pushToDevice(std::move(entries), move);
}

void TransferController::transferSelection(bool fromDevice, bool move)
{
    PaneController &pane = paneFor(m_container, fromDevice ? PaneSide::device : PaneSide::computer);
    transferEntries(fromDevice, pane.value().selectedEntries(), move);
}

void TransferController::transferEntry(bool fromDevice, const QString &path, bool move)
{
    transferPaths(fromDevice, { path }, move);
}

void TransferController::transferPaths(bool fromDevice, const QStringList &paths, bool move)
{
    PaneController &pane = paneFor(m_container, fromDevice ? PaneSide::device : PaneSide::computer);
    const QSet<QString> wanted(paths.cbegin(), paths.cend());
    QList<FileEntry> entries;
    for (const FileEntry &entry : pane.value().entries) {
        if (wanted.contains(entry.path))
            entries << entry;
    }
    transferEntries(fromDevice, std::move(entries), move);
}

namespace {

// Reads the disk: run it on a worker.
QList<FileEntry> localEntries(const QStringList &paths)
{
    QList<FileEntry> entries;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        FileEntry entry;
        entry.path = info.absoluteFilePath();
        entry.name = info.fileName();
        entry.isDir = info.isDir();
        entry.location = FileLocation::computer;
        entry.size = entry.isDir ? -1 : info.size();
        entry.modified = info.lastModified();
        entries.append(entry);
    }
    return entries;
}

} // namespace

void TransferController::pushLocalPaths(const QStringList &paths)
{
    // Dropped items may sit on a slow volume: looked at off the window's thread.
    QPointer<TransferController> self(this);
    auto dropped = [](QPointer<TransferController> self, QStringList paths) -> QCoro::Task<void> {
        QCoro::Task<QList<FileEntry>> looking = onWorker([paths] { return localEntries(paths); });
        const QList<FileEntry> entries = co_await std::move(looking);
        if (self)
            co_await self->pushToDevice(entries, false);
    };
    dropped(self, paths);
}

} // namespace tarnwick
