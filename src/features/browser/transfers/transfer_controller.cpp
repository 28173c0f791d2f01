#include "features/browser/transfers/transfer_controller.h"

#include "core/async/on_worker.h"
#include "core/errors/errors.h"
#include "core/logging/log_categories.h"
#include "core/models/path_text.h"
#include "data/remote/remote_source.h"
#include "data/settings/settings_service.h"
#include "data/sides/folder_side.h"
#include "features/browser/browser_providers.h"
#include "features/browser/panes/pane_controller.h"
#include "features/browser/thumbnails/phone_thumbnails.h"
#include "features/browser/transfers/conflict_rules.h"
#include "features/browser/transfers/transfer_status.h"
#include "features/shell/local_fs_provider.h"
#include "features/shell/shell_providers.h"
#include "features/trash/trash_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace tarnwick {

TransferController::TransferController(SelectedSourceProvider &sources, SelectedDeviceProvider &devices,
    LocalFsServiceProvider &fs, TrashController &trash, PaneController &computerPane, PaneController &devicePane,
    SettingsServiceProvider &settings)
    : ValueHolder(std::nullopt)
    , m_sources(sources)
    , m_devices(devices)
    , m_fs(fs)
    , m_trash(trash)
    , m_computerPane(computerPane)
    , m_devicePane(devicePane)
    , m_settings(settings)
{
    m_noteHold.setSingleShot(true);
    m_noteHold.setInterval(kRetryNoteHold);
    connect(&m_noteHold, &QTimer::timeout, this, [this] {
        if (std::exchange(m_noteDue, false))
            update([](TransferState &s) { s.note.clear(); });
    });
}

TransferController::~TransferController()
{
    // The application is ending: adb is stopped and its temporary removed now.
    if (m_job)
        m_job->detach();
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
    return std::make_unique<TransferController>(container.get<SelectedSourceProvider>(),
        container.get<SelectedDeviceProvider>(), container.get<LocalFsServiceProvider>(),
        container.get<TrashController>(), paneFor(container, PaneSide::computer), paneFor(container, PaneSide::device),
        container.get<SettingsServiceProvider>());
}

QCoro::Task<void> TransferController::withRetry(
    std::function<QCoro::Task<void>()> step, std::function<void(int)> onRetry)
{
    return TransferJob::withRetry(std::move(step), std::move(onRetry));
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

void TransferController::transferChanged(const std::function<void(TransferState &)> &change)
{
    if (!value())
        return;
    TransferState next = *value();
    change(next);
    holdRetryNote(*value(), next);
    publish(next);
}

// The next attempt may report progress a moment after its retry began: its
// note would flash by unread. It stays for kRetryNoteHold unless its item ends first.
void TransferController::holdRetryNote(const TransferState &before, TransferState &next)
{
    if (!next.note.isEmpty()) {
        if (next.note != before.note) {
            m_noteDue = false;
            m_noteHold.start();
        }
        return;
    }
    if (before.note.isEmpty())
        return;
    const bool itemEnded = next.done || next.index != before.index || next.finished != before.finished;
    if (itemEnded || !m_noteHold.isActive()) {
        m_noteHold.stop();
        m_noteDue = false;
        return;
    }
    next.note = before.note;
    m_noteDue = true;
}

QCoro::Task<ConflictAnswer> TransferController::conflictFound(TransferConflict conflict)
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
        co_return ConflictAnswer { ConflictChoice::cancel, false };
    update([](TransferState &s) { s.conflict.reset(); });
    co_return ConflictAnswer { m_answer, m_answerForAll };
}

// co_return hands its value on by moving it: the member is returned as a copy.
QCoro::Task<std::shared_ptr<TransferJournal>> TransferController::journal()
{
    if (m_journal)
        co_return std::shared_ptr<TransferJournal>(m_journal);
    QPointer<TransferController> self(this);
    const QString folder = !m_journalFolder.isEmpty()
        ? m_journalFolder
        : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    std::shared_ptr<TransferJournal> opened;
    try {
        QDir().mkpath(folder);
        QCoro::Task<std::shared_ptr<TransferJournal>> opening = TransferJournal::openIn(folder);
        opened = co_await std::move(opening);
    } catch (...) {
        qCWarning(lcTransfer).noquote() << "transfer journal:" << errorText(std::current_exception());
    }
    if (!self)
        co_return opened;
    if (!m_journal)
        m_journal = opened;
    co_return std::shared_ptr<TransferJournal>(m_journal);
}

QCoro::Task<QList<JournalBatch>> TransferController::unfinished(QString phoneId)
{
    QCoro::Task<std::shared_ptr<TransferJournal>> opening = journal();
    const std::shared_ptr<TransferJournal> store = co_await std::move(opening);
    if (!store)
        co_return {};
    QCoro::Task<QList<JournalBatch>> reading = store->unfinished();
    QList<JournalBatch> batches = co_await std::move(reading);
    if (!phoneId.isEmpty())
        batches.removeIf([&phoneId](const JournalBatch &batch) { return batch.phoneId != phoneId; });
    co_return batches;
}

QCoro::Task<bool> TransferController::resume(qint64 batch)
{
    if (isBusy())
        co_return false;
    QPointer<TransferController> self(this);
    const std::optional<RemoteDevice> device = m_devices.value();
    if (!device)
        co_return false;
    QCoro::Task<QList<JournalBatch>> reading = unfinished(device->id);
    const QList<JournalBatch> batches = co_await std::move(reading);
    if (!self || isBusy())
        co_return false;
    const auto found
        = std::find_if(batches.cbegin(), batches.cend(), [batch](const JournalBatch &b) { return b.id == batch; });
    if (found == batches.cend())
        co_return false;
    const JournalBatch stopped = *found;
    // The run writes a batch of its own for what is left.
    QCoro::Task<std::shared_ptr<TransferJournal>> opening = journal();
    const std::shared_ptr<TransferJournal> store = co_await std::move(opening);
    if (store) {
        QCoro::Task<void> forgetting = store->forget(stopped.id);
        co_await std::move(forgetting);
    }
    if (!self)
        co_return false;
    QCoro::Task<void> running = run(stopped.pull ? TransferKind::pull : TransferKind::push, stopped.remaining(),
        stopped.move, ConflictPolicy::ask, stopped.targetFolder, true);
    co_await std::move(running);
    co_return true;
}

QCoro::Task<void> TransferController::discard(qint64 batch)
{
    QCoro::Task<std::shared_ptr<TransferJournal>> opening = journal();
    const std::shared_ptr<TransferJournal> store = co_await std::move(opening);
    if (store)
        co_await store->forget(batch);
}

QCoro::Task<void> TransferController::run(
    TransferKind kind, QList<FileEntry> entries, bool move, ConflictPolicy conflicts, QString into, bool intoPane)
{
    if (isBusy() || entries.isEmpty())
        co_return;
    const std::shared_ptr<const RemoteSource> source = m_sources.value();
    if (!source)
        co_return;
    QPointer<TransferController> self(this);
    const bool pull = kind == TransferKind::pull;
    const auto computerSide = std::make_shared<ComputerSide>(m_fs.value());
    // A move trashes its originals on the phone they came from, whatever is selected by then.
    const std::optional<RemoteDevice> batchDevice = m_devices.value();
    const auto phoneSide = std::make_shared<PhoneSide>(source, batchDevice ? batchDevice->id : QString());

    TransferJob::Setup setup;
    setup.kind = kind;
    setup.move = move;
    setup.conflicts = conflicts;
    setup.source = source;
    setup.from = pull ? std::shared_ptr<const FolderSide>(phoneSide) : computerSide;
    setup.to = pull ? std::shared_ptr<const FolderSide>(computerSide) : phoneSide;
    setup.targetFolder = !into.isEmpty() ? into : pull ? m_computerPane.path() : m_devicePane.path();
    setup.trash = &m_trash;
    setup.trashPhone = batchDevice
        ? std::optional<TrashPhone>(TrashPhone { source, batchDevice->id, batchDevice->shortName() })
        : std::nullopt;
    setup.stallLimit = m_stallLimit;
    setup.checkContent = m_settings.value().checkCopiesByContent();
    setup.cancel = std::make_shared<CancelToken>();
    m_cancel = setup.cancel;

    // Set before the first wait, so a second start in this turn sees a busy controller.
    TransferState first;
    first.kind = kind;
    first.name = entries.first().name;
    first.move = move;
    first.index = 1;
    first.total = static_cast<int>(entries.size());
    first.outsidePanes = !into.isEmpty() && !intoPane;
    publish(first);

    QCoro::Task<std::shared_ptr<TransferJournal>> opening = journal();
    setup.journal = co_await std::move(opening);
    if (!self || m_closing)
        co_return;
    setup.phoneId = batchDevice ? batchDevice->id : QString();
    setup.serial = batchDevice ? batchDevice->serial.value_or(batchDevice->id) : QString();

    TransferListener &listener = *this;
    const auto job = std::make_shared<TransferJob>(std::move(setup), listener);
    m_job = job;
    QCoro::Task<TransferResult> running = job->run(std::move(entries));
    const TransferResult result = co_await std::move(running);
    if (!self || m_closing)
        co_return;
    if (m_job == job)
        m_job.reset();
    if (!result.relist)
        co_return;
    // The job knows no pane: the panes list what it changed.
    PaneController &targetPane = pull ? m_computerPane : m_devicePane;
    PaneController &sourcePane = pull ? m_devicePane : m_computerPane;
    targetPane.refresh();
    if (result.sourceChanged)
        sourcePane.refresh();
}

QString TransferController::statusLine(const TransferState &state)
{
    return transferStatusLine(state);
}

QString TransferController::conflictSummary() const
{
    return conflictPending() ? transferConflictSummary(*value()) : QString();
}

QString TransferController::detailLine(const TransferState &state)
{
    return transferDetailLine(state);
}

QVariantMap TransferController::conflictItem(const FileEntry &item, const FileEntry &other)
{
    const bool newer = item.modified && item.modified->isValid() && other.modified && other.modified->isValid()
        && *item.modified > *other.modified;
    const bool larger = !item.isDir && !other.isDir && item.size > other.size && other.size >= 0;
    return {
        { QStringLiteral("name"), visibleName(item.name) },
        { QStringLiteral("path"), item.path },
        { QStringLiteral("onPhone"), item.location == FileLocation::device },
        { QStringLiteral("isDir"), item.isDir },
        { QStringLiteral("size"), item.isDir ? QString() : humanSize(item.size) },
        { QStringLiteral("modified"), item.modified ? listTime(*item.modified) : QString() },
        { QStringLiteral("newer"), newer },
        { QStringLiteral("larger"), larger },
        { QStringLiteral("image"), !item.isDir && PhoneThumbnails::isImageName(item.name) },
        // What the thumbnail providers key a phone image by.
        { QStringLiteral("bytes"), item.size },
        { QStringLiteral("time"), item.modified ? QVariant(*item.modified) : QVariant() },
    };
}

QVariantMap TransferController::conflictSide(bool incoming) const
{
    if (!conflictPending())
        return {};
    const TransferConflict &conflict = *value()->conflict;
    return incoming ? conflictItem(conflict.incoming, conflict.existing)
                    : conflictItem(conflict.existing, conflict.incoming);
}

bool TransferController::warning() const
{
    const auto &state = value();
    return state
        && (state->error
            || (state->done
                && (!state->mismatched.isEmpty() || !state->differs.isEmpty() || !state->originalKept.isEmpty())));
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
    PaneController &pane = fromDevice ? m_devicePane : m_computerPane;
    transferEntries(fromDevice, pane.value().selectedEntries(), move);
}

void TransferController::transferEntry(bool fromDevice, const QString &path, bool move)
{
    transferPaths(fromDevice, { path }, move);
}

void TransferController::transferPaths(bool fromDevice, const QStringList &paths, bool move)
{
    PaneController &pane = fromDevice ? m_devicePane : m_computerPane;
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
