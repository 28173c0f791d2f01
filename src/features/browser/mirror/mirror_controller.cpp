#include "features/browser/mirror/mirror_controller.h"

#include "core/errors/errors.h"
#include "core/state/container.h"
#include "data/remote/remote_source.h"
#include "data/sync/sync_engine.h"
#include "features/browser/browser_providers.h"
#include "features/browser/panes/pane_controller.h"
#include "features/browser/transfers/transfer_controller.h"
#include "features/shell/local_fs_provider.h"
#include "features/shell/message_bar.h"
#include "features/trash/trash_controller.h"

#include <QPointer>
#include <QQmlEngine>
#include <algorithm>

namespace tarnwick {

MirrorController::MirrorController(MessageBar &messages, SelectedDeviceProvider &devices,
    SelectedSourceProvider &sources, LocalFsServiceProvider &fs, TransferController &transfers, TrashController &trash,
    PaneController &computerPane, PaneController &devicePane, QObject *parent)
    : QObject(parent)
    , m_messages(messages)
    , m_devices(devices)
    , m_sources(sources)
    , m_fs(fs)
    , m_transfers(transfers)
    , m_trash(trash)
    , m_computerPane(computerPane)
    , m_devicePane(devicePane)
{
}

MirrorController *MirrorController::create(QQmlEngine *engine, QJSEngine *)
{
    state::Container *container = state::Container::attachedTo(engine);
    if (!container) {
        engine->throwError(QStringLiteral("MirrorController needs the state graph attached to the engine"));
        return nullptr;
    }
    return make(*container).release();
}

std::unique_ptr<MirrorController> MirrorController::make(state::Container &container)
{
    return std::make_unique<MirrorController>(container.get<MessageBar>(), container.get<SelectedDeviceProvider>(),
        container.get<SelectedSourceProvider>(), container.get<LocalFsServiceProvider>(),
        container.get<TransferController>(), container.get<TrashController>(), paneFor(container, PaneSide::computer),
        paneFor(container, PaneSide::device));
}

QString MirrorController::firstFewNames(const QList<FileEntry> &entries)
{
    constexpr qsizetype kNamed = 3;
    QStringList names;
    for (qsizetype i = 0; i < entries.size() && i < kNamed; ++i)
        names << entries.at(i).name;
    QString text = names.join(QStringLiteral(", "));
    if (entries.size() > kNamed)
        text += QStringLiteral(" and %1 more").arg(entries.size() - kNamed);
    return text;
}

QString MirrorController::confirmTextFor(const SyncPlan &plan, const QString &path)
{
    QList<FileEntry> added;
    QList<FileEntry> replaced;
    for (const SyncStep &step : plan.steps)
        (step.replaces ? replaced : added).append(step.source);
    QString text
        = QStringLiteral("Copy %1 new, replace %2 older into:\n%3 ?").arg(added.size()).arg(replaced.size()).arg(path);
    QStringList lines;
    if (!added.isEmpty())
        lines << QStringLiteral("New: ") + firstFewNames(added);
    if (!replaced.isEmpty())
        lines << QStringLiteral("Replaced, the older copy to the trash: ") + firstFewNames(replaced);
    if (!plan.newerOnTarget.isEmpty())
        lines << QStringLiteral("Skipped: newer on the target: ") + firstFewNames(plan.newerOnTarget);
    if (!lines.isEmpty())
        text += QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    return text;
}

QString MirrorController::nothingToCopyNotice(const SyncPlan &plan)
{
    if (plan.newerOnTarget.isEmpty())
        return inSyncNotice();
    return QStringLiteral("Nothing to copy — skipped: newer on the target: ") + firstFewNames(plan.newerOnTarget);
}

QString MirrorController::stage() const
{
    switch (m_stage) {
    case Stage::choose:
        return QStringLiteral("choose");
    case Stage::planning:
        return QStringLiteral("planning");
    case Stage::confirm:
        return QStringLiteral("confirm");
    case Stage::preparing:
        return QStringLiteral("preparing");
    case Stage::idle:
        break;
    }
    return QStringLiteral("idle");
}

QString MirrorController::confirmText() const
{
    return m_stage == Stage::confirm ? confirmTextFor(m_plan, m_target) : QString();
}

void MirrorController::setStage(Stage stage)
{
    if (stage != Stage::confirm) {
        m_plan = {};
        m_target.clear();
    }
    m_stage = stage;
    emit stageChanged();
}

PaneController &MirrorController::paneOn(PaneSide side) const
{
    return side == PaneSide::computer ? m_computerPane : m_devicePane;
}

void MirrorController::notice(const QString &text)
{
    m_messages.post(text); // the standard 4 seconds
}

void MirrorController::start()
{
    // One mirror at a time: the last one may still be trashing what it replaces.
    if (m_stage == Stage::preparing)
        return;
    if (!m_devices.present()) {
        setStage(Stage::idle);
        notice(noDeviceNotice());
        return;
    }
    setStage(Stage::choose);
}

void MirrorController::choose(int direction)
{
    if (m_stage != Stage::choose || (direction != ComputerToPhone && direction != PhoneToComputer))
        return;
    m_direction = static_cast<Direction>(direction);
    setStage(Stage::planning);
    planFromPanes(++m_generation);
}

QCoro::Task<void> MirrorController::planFromPanes(quint64 generation)
{
    QPointer<MirrorController> self(this);
    const bool toPhone = m_direction == ComputerToPhone;
    const PaneState computer = m_computerPane.value();
    const PaneState device = m_devicePane.value();
    const PaneState &source = toPhone ? computer : device;
    const PaneState &target = toPhone ? device : computer;
    const QList<FileEntry> sourceEntries = source.entries;
    const QList<FileEntry> targetEntries = target.entries;
    const QString targetPath = target.path;
    // The transfer's own case rule, so a name the copy would meet is a name the plan met.
    QCoro::Task<bool> probing
        = TransferController::targetIgnoresCase(toPhone ? TransferKind::push : TransferKind::pull, targetPath);
    const bool ignoresCase = co_await std::move(probing);
    if (!self || m_generation != generation || m_stage != Stage::planning)
        co_return;
    SyncPlan plan = SyncEngine::plan(sourceEntries, targetEntries, ignoresCase);
    if (plan.steps.isEmpty()) {
        setStage(Stage::idle);
        notice(nothingToCopyNotice(plan));
        co_return;
    }
    m_plan = std::move(plan);
    m_target = targetPath;
    m_ignoresCase = ignoresCase;
    setStage(Stage::confirm);
}

void MirrorController::confirm()
{
    if (m_stage != Stage::confirm)
        return;
    SyncPlan confirmed = m_plan;
    const QString target = m_target;
    const bool toPhone = m_direction == ComputerToPhone;
    setStage(Stage::preparing);
    copyConfirmed(std::move(confirmed), target, m_ignoresCase, toPhone);
}

namespace {

// The confirmed step still describes the target: an item still missing
// there, or the same older file still in its place.
bool stillSo(const SyncStep &confirmed, const SyncStep &fresh)
{
    if (confirmed.source.path != fresh.source.path || confirmed.replaces.has_value() != fresh.replaces.has_value())
        return false;
    if (!confirmed.replaces)
        return true;
    const FileEntry &was = *confirmed.replaces;
    const FileEntry &is = *fresh.replaces;
    return was.path == is.path && was.size == is.size && was.modified == is.modified;
}

} // namespace

QCoro::Task<void> MirrorController::copyConfirmed(SyncPlan confirmed, QString target, bool ignoresCase, bool toPhone)
{
    QPointer<MirrorController> self(this);
    TransferController &transfers = m_transfers;
    TrashController &trash = m_trash;
    const std::shared_ptr<const RemoteSource> source = m_sources.value();
    const std::optional<RemoteDevice> device = m_devices.value();
    const PaneSide targetSide = toPhone ? PaneSide::device : PaneSide::computer;
    // The transfer takes the selected phone and the pane's folder when it
    // starts; it must find the ones this plan was made for.
    const auto obstacle = [this, source, target, targetSide, &transfers]() -> QString {
        if (transfers.isBusy())
            return QStringLiteral("another transfer is under way");
        if (m_sources.value() != source)
            return QStringLiteral("the phone changed");
        if (paneOn(targetSide).path() != target)
            return QStringLiteral("the pane no longer shows %1").arg(target);
        return {};
    };
    if (!source) {
        setStage(Stage::idle);
        notice(noDeviceNotice());
        co_return;
    }
    if (const QString reason = obstacle(); !reason.isEmpty()) {
        setStage(Stage::idle);
        notice(QStringLiteral("Mirror stopped, nothing copied: ") + reason);
        co_return;
    }

    QList<FileEntry> present;
    std::exception_ptr unreadable;
    try {
        QCoro::Task<QList<FileEntry>> listing = toPhone ? source->list(target) : m_fs.value()->list(target);
        present = co_await std::move(listing);
    } catch (...) {
        unreadable = std::current_exception();
    }
    if (!self)
        co_return;
    if (unreadable) {
        setStage(Stage::idle);
        notice(QStringLiteral("Mirror stopped, nothing copied: %1 could not be read — %2")
                   .arg(target, errorText(unreadable)));
        co_return;
    }
    const SyncPlan fresh = SyncEngine::plan(confirmed.sources(), present, ignoresCase);
    QList<SyncStep> kept;
    QList<FileEntry> changed;
    for (const SyncStep &step : confirmed.steps) {
        const auto now = std::find_if(fresh.steps.cbegin(), fresh.steps.cend(),
            [&step](const SyncStep &f) { return f.source.path == step.source.path; });
        if (now != fresh.steps.cend() && stillSo(step, *now))
            kept << *now;
        else
            changed << step.source;
    }

    // What is replaced goes to the trash first; the copy then takes a free name.
    std::optional<TrashPhone> phone;
    if (device)
        phone = TrashPhone { source, device->id, device->shortName() };
    QList<FileEntry> copies;
    QList<TrashItem> trashed;
    QList<FileEntry> notTrashed;
    QString whyNotTrashed;
    for (const SyncStep &step : kept) {
        if (step.replaces) {
            QCoro::Task<bool> trashing = trash.trash(*step.replaces, phone);
            const bool moved = co_await std::move(trashing);
            if (!self)
                co_return;
            if (!moved) {
                notTrashed << step.source;
                whyNotTrashed = trash.lastTrashFailure();
                continue;
            }
            for (const TrashItem &item : trash.value()) {
                if (item.location == step.replaces->location && item.originalPath == step.replaces->path) {
                    trashed << item;
                    break;
                }
            }
        }
        copies << step.source;
    }

    if (!changed.isEmpty())
        notice(QStringLiteral("Left alone, changed on the target since you confirmed: ") + firstFewNames(changed));
    if (!notTrashed.isEmpty())
        notice(QStringLiteral("Not replaced, could not be moved to the trash: %1 — %2")
                   .arg(firstFewNames(notTrashed), whyNotTrashed));
    if (copies.isEmpty()) {
        setStage(Stage::idle);
        co_return;
    }
    const QString reason = obstacle();
    if (reason.isEmpty()) {
        setStage(Stage::idle);
        // The transfer reports progress and failures itself. Names taken by
        // now are left alone: nothing is replaced but what went to the trash.
        if (toPhone)
            transfers.pushToDevice(copies, false, ConflictPolicy::skip);
        else
            transfers.pullToComputer(copies, false, ConflictPolicy::skip);
        co_return;
    }
    // Something else started meanwhile: what was trashed for this copy goes back.
    bool allBack = true;
    for (const TrashItem &item : trashed) {
        try {
            QCoro::Task<QString> restoring = trash.restore(item);
            co_await std::move(restoring);
        } catch (...) {
            allBack = false;
        }
        if (!self)
            co_return;
    }
    setStage(Stage::idle);
    notice(QStringLiteral("Mirror stopped before copying: ") + reason
        + (trashed.isEmpty() ? QString()
                : allBack    ? QStringLiteral("; what it replaced was put back")
                             : QStringLiteral("; what it replaced is in the trash")));
}

void MirrorController::cancel()
{
    if (m_stage != Stage::idle && m_stage != Stage::preparing)
        setStage(Stage::idle);
}

} // namespace tarnwick
