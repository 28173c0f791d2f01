#include "features/browser/transfers/transfer_job.h"

#include "core/async/on_worker.h"
#include "core/errors/errors.h"
#include "core/logging/log_categories.h"
#include "core/models/path_text.h"
#include "core/models/same_file.h"
#include "core/models/transfer_options.h"
#include "data/fs/file_digest.h"
#include "data/journal/transfer_journal.h"
#include "data/remote/remote_source.h"
#include "data/sides/folder_side.h"
#include "data/sides/folder_tree.h"
#include "features/browser/transfers/conflict_rules.h"
#include "features/trash/trash_controller.h"

#include <QCoroTimer>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// From this many items on, a copy is checked on a worker.
constexpr qsizetype kWorkerChildren = 1000;

// A folder's path as the plan files it, however its side spells folders.
QString folderKey(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Without a wait, the window's thread is let go at least this often.
constexpr qint64 kBreathMs = 8;

bool isCancel(const std::exception_ptr &error)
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

TransferJob::TransferJob(Setup setup, TransferListener &listener)
    : m_setup(std::move(setup))
    , m_listener(listener)
    , m_pull(m_setup.kind == TransferKind::pull)
{
    m_clock.start();
}

TransferJob::~TransferJob() = default;

QCoro::Task<void> TransferJob::withRetry(std::function<QCoro::Task<void>()> step, std::function<void(int)> onRetry)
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

void TransferJob::update(const std::function<void(TransferState &)> &change)
{
    if (!m_detached)
        m_listener.transferChanged(change);
}

// What to do with an entry given what its target folder holds.
QCoro::Task<TransferJob::Decision> TransferJob::decide(FileEntry entry, Present present)
{
    const std::shared_ptr<TransferJob> keep = shared_from_this();
    Decision decision { ConflictChoice::replace, entry.name, false };
    const FileEntry *taken = present->find(entry.name);
    if (!taken)
        co_return decision;
    if (alreadyThere(entry, *taken)) {
        decision.choice = ConflictChoice::skip;
        decision.alreadyThere = true;
        co_return decision;
    }
    const bool bothFolders = entry.isDir && taken->isDir;
    const bool bothFiles = !entry.isDir && !taken->isDir;
    const auto planned = bothFolders ? m_below.constFind(folderKey(entry.path)) : m_below.cend();
    if (planned != m_below.cend() && planned->conflicts == 0 && planned->fresh == 0) {
        decision.choice = ConflictChoice::skip;
        decision.alreadyThere = true;
        decision.files = planned->files;
        co_return decision;
    }
    if (m_setup.conflicts == ConflictPolicy::skip) {
        decision.choice = ConflictChoice::skip;
        co_return decision;
    }
    // A folder whose items are all new or already there is merged unasked:
    // nothing in it gets replaced.
    if (planned != m_below.cend() && planned->conflicts == 0) {
        decision.choice = ConflictChoice::merge;
        decision.name = taken->name;
        co_return decision;
    }
    std::optional<ConflictChoice> &forAll = bothFolders ? m_folderChoiceForAll : m_fileChoiceForAll;
    ConflictChoice choice;
    if (forAll) {
        choice = *forAll;
    } else {
        const TransferConflict question { entry.name, entry.isDir, taken->isDir, entry, *taken };
        // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
        QCoro::Task<ConflictAnswer> asking = m_listener.conflictFound(question);
        const ConflictAnswer answer = co_await std::move(asking);
        if (gone())
            co_return Decision { ConflictChoice::cancel, {}, false };
        choice = answer.choice;
        if (answer.forAll && choice != ConflictChoice::cancel)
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
        decision.name = keepBothName(entry.name, entry.isDir, present->names(), m_caseInsensitive);
    } else if (choice == ConflictChoice::merge) {
        decision.name = taken->name;
    }
    co_return decision;
}

QCoro::Task<void> TransferJob::breathe()
{
    if (m_clock.elapsed() - m_lastBreathMs < kBreathMs)
        co_return;
    const std::shared_ptr<TransferJob> keep = shared_from_this();
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    m_lastBreathMs = m_clock.elapsed();
}

QCoro::Task<void> TransferJob::journalDone(bool now)
{
    if (!m_setup.journal || m_journalId == 0 || m_doneUnwritten.isEmpty())
        co_return;
    if (!now && m_clock.elapsed() - m_lastJournalMs < 100)
        co_return;
    const std::shared_ptr<TransferJob> keep = shared_from_this();
    const QList<int> items = std::exchange(m_doneUnwritten, {});
    m_lastJournalMs = m_clock.elapsed();
    try {
        QCoro::Task<void> writing = m_setup.journal->markDone(m_journalId, items);
        co_await std::move(writing);
    } catch (...) {
        // The batch goes on; a Resume would only offer these items again.
        qCWarning(lcTransfer).noquote() << "transfer journal:" << errorText(std::current_exception());
    }
}

void TransferJob::progress(qint64 itemBytesDone, double fraction)
{
    const qint64 now = m_clock.elapsed();
    update([&](TransferState &s) {
        if (fraction >= 0)
            s.fraction = fraction;
        s.note.clear();
        s.bytesDone = m_bytesBeforeItem + std::max<qint64>(0, itemBytesDone);
        const qint64 elapsed = now - m_lastSampleMs;
        if (elapsed >= 250) {
            const double rate = double(s.bytesDone - m_lastSampleBytes) * 1000.0 / double(elapsed);
            // Smoothed over a few seconds, so one slow chunk does not swing it.
            s.bytesPerSecond = s.bytesPerSecond > 0 ? s.bytesPerSecond * 0.85 + rate * 0.15 : rate;
            m_lastSampleMs = now;
            m_lastSampleBytes = s.bytesDone;
        }
        if (s.bytesPerSecond > 0 && s.bytesTotal >= s.bytesDone)
            s.secondsLeft = std::llround(double(s.bytesTotal - s.bytesDone) / s.bytesPerSecond);
    });
}

// The one place that moves one entry's bytes: into `folder` under `name`,
// with retries. A copy that came out the wrong size throws SizeMismatchException.
QCoro::Task<void> TransferJob::sendBytes(FileEntry entry, QString folder, QString name, bool replace)
{
    const std::shared_ptr<TransferJob> keep = shared_from_this();
    TransferOptions options;
    options.name = name;
    options.replace = replace;
    options.stallLimit = m_setup.stallLimit;
    options.cancel = m_setup.cancel;
    // A folder's progress is adb's fraction of the bytes measured up front.
    const qint64 knownSize = entry.isDir ? m_folderBytes.value(entry.path, -1) : entry.size;
    std::function<QCoro::Task<void>()> step = [keep, entry, folder, options, knownSize]() -> QCoro::Task<void> {
        const std::shared_ptr<const RemoteSource> &source = keep->m_setup.source;
        auto records = keep->m_pull ? source->pull(entry, folder, options) : source->push(entry, folder, options);
        for (auto it = co_await records.begin(); it != records.end(); co_await ++it) {
            const TransferProgress record = *it;
            if (keep->gone() || record.done)
                continue;
            qint64 bytes = record.bytesDone;
            if (bytes < 0 && record.fraction >= 0 && knownSize > 0)
                bytes = qint64(record.fraction * double(knownSize));
            if (record.fraction >= 0 || bytes >= 0)
                keep->progress(bytes, record.fraction);
        }
    };
    const QString shown = name;
    std::function<void(int)> onRetry = [keep, shown](int attempt) {
        keep->update([&](TransferState &s) {
            s.fraction = 0;
            // The bar goes back to the item's start while the note says why.
            s.bytesDone = keep->m_bytesBeforeItem;
            s.note = QStringLiteral("Retrying %1 (%2 of %3)…").arg(shown).arg(attempt).arg(kAttempts);
        });
    };
    co_await withRetry(std::move(step), std::move(onRetry));
}

// One item into `folder` under `name`. True when it landed and checked out;
// false when it mismatched. Other failures (after the retries) and a
// cancellation are thrown.
QCoro::Task<bool> TransferJob::transferItem(FileEntry entry, QString folder, QString name, bool replace)
{
    const std::shared_ptr<TransferJob> keep = shared_from_this();
    if (!m_pull && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/'); // a phone folder to push into
    try {
        // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
        QCoro::Task<void> sending = sendBytes(entry, folder, name, replace);
        co_await std::move(sending);
    } catch (const SizeMismatchException &) {
        co_return false;
    }
    if (gone() || !entry.isDir)
        co_return true;
    // A folder copied whole: every item of the original has its counterpart.
    const QString copy = posixJoin(folder, name);
    QCoro::Task<ItemTree> walkingOriginal = m_setup.from->tree(entry.path, m_setup.cancel);
    const ItemTree original = co_await std::move(walkingOriginal);
    QCoro::Task<ItemTree> walkingCopy = m_setup.to->tree(copy, m_setup.cancel, &original);
    const ItemTree copied = co_await std::move(walkingCopy);
    if (original.size() <= kWorkerChildren)
        co_return treeCopied(original, copied);
    QCoro::Task<bool> comparing = onWorker([original, copied] { return treeCopied(original, copied); });
    co_return co_await std::move(comparing);
}

// The copy of `entry` (as `name` in `folder`) against its original, file by
// file: checksums of the phone's side by one command per phone folder, of the
// computer's on a worker at the same time.
QCoro::Task<TransferJob::ContentVerdict> TransferJob::compareContent(
    FileEntry entry, QString folder, QString name, std::optional<QCoro::Task<FolderDigests>> original)
{
    const std::shared_ptr<TransferJob> keep = shared_from_this();
    const std::shared_ptr<const RemoteSource> source = m_setup.source;
    const std::shared_ptr<CancelToken> cancel = m_setup.cancel;
    const QString copy = m_setup.to->childPath(folder, name);
    const QString phoneRoot = m_pull ? entry.path : copy;
    const QString computerRoot = m_pull ? copy : entry.path;
    // Paths below the roots ("" for a file itself) and their bytes.
    QStringList items;
    qint64 bytes = 0;
    if (entry.isDir) {
        QCoro::Task<ItemTree> walking = m_setup.from->tree(entry.path, cancel);
        const ItemTree tree = co_await std::move(walking);
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            if (it->kind == TreeItem::Kind::file) {
                items.append(it.key());
                bytes += std::max<qint64>(0, it->size);
            }
        }
        items.sort();
    } else {
        items.append(QString());
        bytes = std::max<qint64>(0, entry.size);
    }
    ContentVerdict verdict;
    try {
        std::optional<FolderDigests> known;
        if (original) {
            known = co_await std::move(*original);
            verdict.kind = known->kind;
        } else {
            // The phone says first which checksum it can compute.
            QCoro::Task<FolderDigests> asking = source->digests(posixParentPath(phoneRoot), {}, 0, cancel);
            verdict.kind = (co_await std::move(asking)).kind;
        }
        if (verdict.kind == DigestKind::none || items.isEmpty())
            co_return verdict;
        QStringList computerPaths;
        QList<QPair<QString, QStringList>> phoneFolders; // folder, names
        QHash<QString, qsizetype> folderIndex;
        QList<QPair<qsizetype, qsizetype>> where; // item -> (folder, position)
        for (const QString &item : std::as_const(items)) {
            const QString phonePath = item.isEmpty() ? phoneRoot : posixJoin(phoneRoot, item);
            const FolderSide &computer = m_pull ? *m_setup.to : *m_setup.from;
            computerPaths.append(item.isEmpty() ? computerRoot : computer.childPath(computerRoot, item));
            const QString phoneFolder = posixParentPath(phonePath);
            auto found = folderIndex.constFind(phoneFolder);
            if (found == folderIndex.cend()) {
                found = folderIndex.insert(phoneFolder, phoneFolders.size());
                phoneFolders.append({ phoneFolder, {} });
            }
            where.append({ *found, phoneFolders[*found].second.size() });
            phoneFolders[*found].second.append(posixFileName(phonePath));
        }
        const DigestKind kind = verdict.kind;
        // Stopped by the batch's cancel, or when the phone's side failed.
        const auto stop = std::make_shared<CancelToken>();
        const int relay = cancel->subscribe([stop](bool) { stop->cancel(); });
        const auto unrelay = qScopeGuard([cancel, relay] { cancel->unsubscribe(relay); });
        QCoro::Task<QStringList> hashing = onWorker([computerPaths, kind, stop] {
            QStringList digests;
            for (const QString &path : computerPaths)
                digests.append(fileDigest(path, kind, stop.get()));
            return digests;
        });
        QList<QStringList> phoneDigests;
        std::exception_ptr phoneFailure;
        try {
            if (known)
                phoneDigests.append(known->digests);
            for (const auto &[phoneFolder, names] : std::as_const(phoneFolders)) {
                if (known)
                    break;
                qint64 folderBytes = bytes / std::max<qsizetype>(1, phoneFolders.size());
                QCoro::Task<FolderDigests> reading = source->digests(phoneFolder, names, folderBytes, cancel);
                phoneDigests.append((co_await std::move(reading)).digests);
            }
        } catch (...) {
            // The worker reads on: it is told to stop and awaited, so nothing outlives the job.
            phoneFailure = std::current_exception();
            stop->cancel();
        }
        QStringList computerDigests;
        try {
            computerDigests = co_await std::move(hashing);
        } catch (...) {
            if (!phoneFailure)
                throw;
        }
        if (phoneFailure)
            std::rethrow_exception(phoneFailure);
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString &phone = phoneDigests.value(where[i].first).value(where[i].second);
            if (phone.isEmpty() || phone != computerDigests.value(i)) {
                qCWarning(lcTransfer).noquote()
                    << "the copy of" << (m_pull ? phoneRoot : computerRoot) << "differs from the original at"
                    << (items[i].isEmpty() ? name : items[i]);
                verdict.same = false;
                break;
            }
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        if (cancel->cancelled())
            throw CancelledException();
        verdict.same = false;
        verdict.failure = errorText(std::current_exception());
    }
    co_return verdict;
}

// A pushed item's photos, videos and sounds, for the phone's media index.
QCoro::Task<void> TransferJob::notePushedMedia(FileEntry entry, QString folder, QString name)
{
    const std::shared_ptr<TransferJob> keep = shared_from_this();
    const QString copy = posixJoin(folder, name);
    if (!entry.isDir) {
        if (m_setup.source->isSharedMedia(copy))
            m_pushedMedia.append(copy);
        co_return;
    }
    QCoro::Task<ItemTree> walking = m_setup.from->tree(entry.path, m_setup.cancel);
    const ItemTree tree = co_await std::move(walking);
    QStringList found;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QString path = posixJoin(copy, it.key());
        if (it->kind == TreeItem::Kind::file && m_setup.source->isSharedMedia(path))
            found.append(path);
    }
    found.sort();
    m_pushedMedia += found;
}

// A folder onto a folder of the same name: each child is decided on its own.
QCoro::Task<bool> TransferJob::mergeFolder(FileEntry entry, QString targetFolder, int depth)
{
    const std::shared_ptr<TransferJob> keep = shared_from_this();
    // A link to a folder above, on both sides, would merge without end.
    if (depth > TreeLimits {}.maxDepth)
        throw TreeTooLargeException::tooDeep(entry.name, TreeLimits {}.maxDepth);
    const QList<FileEntry> children = co_await m_setup.from->list(entry.path);
    const QList<FileEntry> listed = co_await m_setup.to->list(targetFolder);
    const Present present = std::make_shared<TargetNames>(listed, m_caseInsensitive);
    bool whole = true;
    // Files already there are counted in the state in bunches: one change
    // per file would be thousands of redraws for nothing.
    int there = 0;
    const auto tellThere = [this, &there] {
        if (const int counted = std::exchange(there, 0); counted > 0)
            update([counted](TransferState &s) { s.alreadyThere += counted; });
    };
    for (const FileEntry &child : children) {
        if (m_clock.elapsed() - m_lastBreathMs >= kBreathMs) {
            tellThere();
            co_await breathe();
        }
        if (gone() || m_setup.cancel->cancelled())
            throw CancelledException();
        const Decision decision = co_await decide(child, present);
        if (gone() || decision.choice == ConflictChoice::cancel)
            throw CancelledException();
        if (decision.choice == ConflictChoice::skip && decision.alreadyThere) {
            there += decision.files;
            continue;
        }
        tellThere();
        if (decision.choice == ConflictChoice::skip) {
            whole = false;
            update([](TransferState &s) { s.skipped += 1; });
            continue;
        }
        if (decision.choice == ConflictChoice::merge) {
            const QString into = posixJoin(targetFolder, decision.name);
            const bool merged = co_await mergeFolder(child, into, depth + 1);
            whole = whole && merged;
            continue;
        }
        const qint64 before = m_bytesBeforeItem;
        const bool checked = co_await transferItem(child, targetFolder, decision.name, decision.replace);
        if (gone())
            throw CancelledException();
        m_bytesBeforeItem = before + (child.isDir ? 0 : std::max<qint64>(0, child.size));
        present->add(FileEntry { posixJoin(targetFolder, decision.name), decision.name, child.isDir,
            m_pull ? FileLocation::computer : FileLocation::device, child.size, child.modified });
        const QString name = child.name;
        update([checked, name](TransferState &s) {
            if (checked)
                s.verifiedCount += 1;
            else
                s.mismatched << name;
        });
        whole = whole && checked;
    }
    tellThere();
    co_return whole;
}

// The one place that plans the batch: the whole batch's bytes up front
// (folders measured through their listings, which run as child processes or
// on workers), how the target folder compares names, and what it holds.
QCoro::Task<TransferJob::Present> TransferJob::plan(QList<FileEntry> entries)
{
    const std::shared_ptr<TransferJob> keep = shared_from_this();
    qint64 bytesTotal = 0;
    QHash<QString, ItemTree> trees;
    for (const FileEntry &entry : entries) {
        if (entry.isDir) {
            const QString folder = entry.path;
            QCoro::Task<ItemTree> measuring = m_setup.from->tree(folder, m_setup.cancel);
            const ItemTree tree = co_await std::move(measuring);
            const qint64 bytes = treeBytes(tree);
            bytesTotal += bytes;
            m_folderBytes.insert(folder, bytes);
            trees.insert(folder, tree);
        } else {
            bytesTotal += std::max<qint64>(0, entry.size);
        }
        if (gone())
            throw CancelledException();
    }
    update([bytesTotal](TransferState &s) { s.bytesTotal = bytesTotal; });
    QCoro::Task<bool> probing = transferTargetIgnoresCase(m_setup.kind, m_setup.targetFolder);
    m_caseInsensitive = co_await std::move(probing);
    const QList<FileEntry> listed = co_await m_setup.to->list(m_setup.targetFolder);
    const Present present = std::make_shared<TargetNames>(listed, m_caseInsensitive);

    // Each item against the target: new, already there, or a name taken.
    TreePlan counts;
    for (const FileEntry &entry : entries) {
        const FileEntry *taken = present->find(entry.name);
        if (!entry.isDir) {
            ++counts.files;
            if (taken)
                ++(alreadyThere(entry, *taken) ? counts.there : counts.conflicts);
            continue;
        }
        const ItemTree tree = trees.value(entry.path);
        if (!taken || !taken->isDir) {
            counts.files += int(std::count_if(
                tree.cbegin(), tree.cend(), [](const TreeItem &item) { return item.kind != TreeItem::Kind::folder; }));
            counts.conflicts += taken ? 1 : 0;
            continue;
        }
        // The namesake folder is walked once, each folder of it listed once.
        QCoro::Task<ItemTree> walking
            = m_setup.to->tree(m_setup.to->childPath(m_setup.targetFolder, taken->name), m_setup.cancel, &tree);
        const ItemTree found = co_await std::move(walking);
        if (gone())
            throw CancelledException();
        const bool folded = m_caseInsensitive;
        QCoro::Task<TreePlan> judging = onWorker([tree, found, folded] { return planTree(tree, found, folded); });
        const TreePlan planned = co_await std::move(judging);
        counts.files += planned.files;
        counts.there += planned.there;
        counts.conflicts += planned.conflicts;
        for (auto it = planned.below.cbegin(); it != planned.below.cend(); ++it)
            m_below.insert(folderKey(it.key().isEmpty() ? entry.path : posixJoin(entry.path, it.key())), *it);
    }
    update([counts](TransferState &s) {
        s.itemsTotal = counts.files;
        s.plannedThere = counts.there;
        s.needAnswer = counts.conflicts;
    });
    co_return present;
}

QCoro::Task<TransferResult> TransferJob::run(QList<FileEntry> entries)
{
    const std::shared_ptr<TransferJob> keep = shared_from_this();
    const QString target = m_setup.targetFolder;
    const bool move = m_setup.move;
    TransferResult result;
    QString failure;
    try {
        QCoro::Task<Present> planning = plan(entries);
        const Present present = co_await std::move(planning);
        if (gone())
            co_return TransferResult {};
        if (m_setup.journal) {
            JournalBatch written { 0, m_pull, move, m_setup.phoneId, m_setup.serial, target, entries, {} };
            try {
                QCoro::Task<qint64> beginning = m_setup.journal->begin(written);
                m_journalId = co_await std::move(beginning);
            } catch (...) {
                qCWarning(lcTransfer).noquote() << "transfer journal:" << errorText(std::current_exception());
            }
            if (gone())
                co_return TransferResult {};
        }

        const int total = static_cast<int>(entries.size());
        for (int k = 0; k < total; ++k) {
            // A copy: the loop awaits while it holds the entry.
            // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
            const FileEntry entry = entries.at(k);
            co_await breathe();
            if (gone())
                co_return TransferResult {};
            if (m_setup.cancel->cancelled())
                throw CancelledException();
            update([&entry, k](TransferState &s) {
                s.name = entry.name;
                s.index = k + 1;
                s.fraction = 0;
                s.note.clear();
            });
            const Decision decision = co_await decide(entry, present);
            if (gone())
                co_return TransferResult {};
            if (decision.choice == ConflictChoice::cancel)
                throw CancelledException();
            const qint64 itemBytes
                = entry.isDir ? m_folderBytes.value(entry.path, -1) : std::max<qint64>(0, entry.size);
            const qint64 before = m_bytesBeforeItem;
            bool checked = true;
            if (decision.choice == ConflictChoice::skip) {
                const bool there = decision.alreadyThere;
                const int files = decision.files;
                update([there, files](TransferState &s) {
                    if (there)
                        s.alreadyThere += files;
                    else
                        s.skipped += 1;
                    s.finished += 1;
                });
                m_doneUnwritten << k;
                ++m_doneCount;
                co_await journalDone(false);
                continue;
            }
            if (decision.choice == ConflictChoice::merge) {
                const QString into = posixJoin(target, decision.name);
                checked = co_await mergeFolder(entry, into);
                if (gone())
                    co_return TransferResult {};
            }
            // A pulled file's original is read on the phone while its bytes
            // travel; only the copy is read once it is in place.
            const bool compare = move || m_setup.checkContent;
            std::optional<QCoro::Task<FolderDigests>> original;
            if (compare && m_pull && !entry.isDir && decision.choice != ConflictChoice::merge) {
                original.emplace(
                    m_setup.source->digests(posixParentPath(entry.path), { entry.name }, entry.size, m_setup.cancel));
            }
            if (decision.choice != ConflictChoice::merge) {
                checked = co_await transferItem(entry, target, decision.name, decision.replace);
                if (gone())
                    co_return TransferResult {};
                present->add(FileEntry { posixJoin(target, decision.name), decision.name, entry.isDir,
                    m_pull ? FileLocation::computer : FileLocation::device, entry.size, entry.modified });
            }
            // Bytes in place and of the right size: for a move (and where
            // asked, a copy) they must be the original's bytes too.
            bool differs = false;
            bool uncheckable = false;
            if (checked && compare) {
                const QString shown = decision.name;
                update([shown](TransferState &s) {
                    s.note = QStringLiteral("Comparing %1 with its original…").arg(shown);
                });
                QCoro::Task<ContentVerdict> comparing
                    = compareContent(entry, target, decision.name, std::move(original));
                const ContentVerdict verdict = co_await std::move(comparing);
                if (gone())
                    co_return TransferResult {};
                if (verdict.kind == DigestKind::none) {
                    update([](TransferState &s) {
                        s.contentUnchecked = QStringLiteral("this phone offers no checksum; checked by size");
                    });
                } else if (!verdict.failure.isEmpty()) {
                    checked = false;
                    uncheckable = true;
                    const QString reason = verdict.failure;
                    update([reason](TransferState &s) {
                        s.originalKept = QStringLiteral("its copy could not be checked: ") + reason;
                    });
                } else if (!verdict.same) {
                    checked = false;
                    differs = true;
                } else {
                    const QString digest = digestName(verdict.kind);
                    update([digest](TransferState &s) {
                        s.contentChecked += 1;
                        s.digestName = digest;
                    });
                }
            }
            if (decision.choice != ConflictChoice::merge) {
                const QString name = entry.name;
                update([checked, differs, uncheckable, name](TransferState &s) {
                    if (differs)
                        s.differs << name;
                    else if (checked)
                        s.verifiedCount += 1;
                    else if (!uncheckable)
                        s.mismatched << name;
                });
            } else if (differs) {
                const QString name = entry.name;
                update([name](TransferState &s) { s.differs << name; });
            }
            if (!m_pull && checked) {
                QCoro::Task<void> noting = notePushedMedia(entry, target, decision.name);
                co_await std::move(noting);
                if (gone())
                    co_return TransferResult {};
            }
            if (itemBytes >= 0)
                m_bytesBeforeItem = before + itemBytes;
            update([this](TransferState &s) {
                s.fraction = 1;
                s.finished += 1;
                s.bytesDone = std::max(s.bytesDone, m_bytesBeforeItem);
            });
            qCDebug(lcTransfer).noquote() << (m_pull ? "pull" : "push") << entry.path << "into" << target
                                          << (checked ? "verified" : "not verified");
            // Done once it checked out (a move's: once its original is dealt with, below).
            if (checked && !move) {
                m_doneUnwritten << k;
                ++m_doneCount;
                co_await journalDone(false);
            }
            // The original goes to the trash only once its whole copy checked out.
            if (move && checked && m_setup.trash) {
                TrashController &trash = *m_setup.trash;
                QCoro::Task<bool> trashing = trash.trash(entry, m_setup.trashPhone);
                const bool trashed = co_await std::move(trashing);
                if (gone())
                    co_return TransferResult {};
                result.sourceChanged = result.sourceChanged || trashed;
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
                m_doneUnwritten << k;
                ++m_doneCount;
                co_await journalDone(false);
            }
        }
    } catch (...) {
        if (isCancel(std::current_exception())) {
            update([this](TransferState &s) {
                s.bytesDone = m_bytesBeforeItem; // the half-written item is gone
                s.cancelled = true;
                s.done = true;
                s.conflict.reset();
                s.note.clear();
            });
        } else {
            failure = errorText(std::current_exception(), ErrorTextForm::messageOnly);
        }
    }
    if (gone())
        co_return TransferResult {};
    // What reached the phone is there, however the batch ended.
    if (!m_pushedMedia.isEmpty()) {
        QCoro::Task<void> announcing = m_setup.source->announceMedia(m_pushedMedia);
        co_await std::move(announcing);
        if (gone())
            co_return TransferResult {};
    }
    // What is done is written before the batch says it ended; a batch that
    // ended whole is forgotten.
    co_await journalDone(true);
    const bool whole = failure.isEmpty() && !m_setup.cancel->cancelled() && m_journalId != 0
        && m_doneUnwritten.isEmpty() && m_doneCount == entries.size();
    if (whole) {
        try {
            QCoro::Task<void> forgetting = m_setup.journal->forget(m_journalId);
            co_await std::move(forgetting);
        } catch (...) {
            qCWarning(lcTransfer).noquote() << "transfer journal:" << errorText(std::current_exception());
        }
        if (gone())
            co_return TransferResult {};
    }
    if (!failure.isEmpty()) {
        update([this, failure](TransferState &s) {
            s.bytesDone = m_bytesBeforeItem;
            s.error = failure;
            s.done = true;
            s.note.clear();
        });
        co_return TransferResult {};
    }
    update([](TransferState &s) {
        s.done = true;
        s.verified = s.mismatched.isEmpty() && s.differs.isEmpty();
        s.note.clear();
        s.secondsLeft = -1;
    });
    result.relist = true;
    co_return result;
}

} // namespace tarnwick
