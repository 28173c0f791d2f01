#include "features/browser/mirror_controller.h"

#include "core/state/container.h"
#include "data/sync/sync_engine.h"
#include "features/browser/browser_providers.h"
#include "features/browser/pane_controller.h"
#include "features/browser/transfer_controller.h"
#include "features/shell/message_bar.h"

#include <QQmlEngine>

namespace tarnwick {

MirrorController::MirrorController(state::Container &container, QObject *parent)
    : QObject(parent), m_container(container)
{
}

MirrorController *MirrorController::create(QQmlEngine *engine, QJSEngine *)
{
    state::Container *container = state::Container::attachedTo(engine);
    if (!container) {
        engine->throwError(QStringLiteral("MirrorController needs the state graph attached to the engine"));
        return nullptr;
    }
    return new MirrorController(*container);
}

QString MirrorController::confirmTextFor(qsizetype count, const QString &path)
{
    return QStringLiteral("Copy %1 new/changed item(s) into:\n%2 ?").arg(count).arg(path);
}

QString MirrorController::stage() const
{
    switch (m_stage) {
    case Stage::choose:
        return QStringLiteral("choose");
    case Stage::confirm:
        return QStringLiteral("confirm");
    case Stage::idle:
        break;
    }
    return QStringLiteral("idle");
}

QString MirrorController::confirmText() const
{
    return m_stage == Stage::confirm ? confirmTextFor(m_plan.size(), m_target) : QString();
}

void MirrorController::setStage(Stage stage)
{
    if (stage != Stage::confirm) {
        m_plan.clear();
        m_target.clear();
    }
    m_stage = stage;
    emit stageChanged();
}

void MirrorController::notice(const QString &text)
{
    m_container.get<MessageBar>().post(text); // the standard 4 seconds
}

void MirrorController::start()
{
    if (!m_container.get<SelectedDeviceProvider>().present()) {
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
    const bool toPhone = m_direction == ComputerToPhone;
    const PaneState computer = paneFor(m_container, PaneSide::computer).value();
    const PaneState device = paneFor(m_container, PaneSide::device).value();
    const PaneState &source = toPhone ? computer : device;
    const PaneState &target = toPhone ? device : computer;
    QList<FileEntry> plan = SyncEngine::plan(source.entries, target.entries);
    if (plan.isEmpty()) {
        setStage(Stage::idle);
        notice(inSyncNotice());
        return;
    }
    m_plan = std::move(plan);
    m_target = target.path;
    setStage(Stage::confirm);
}

void MirrorController::confirm()
{
    if (m_stage != Stage::confirm)
        return;
    const QList<FileEntry> plan = m_plan;
    const bool toPhone = m_direction == ComputerToPhone;
    setStage(Stage::idle);
    // The transfer controller reports progress and failures itself, and
    // ignores the request while another batch runs.
    TransferController &transfers = m_container.get<TransferController>();
    if (toPhone)
        transfers.pushToDevice(plan, false, ConflictPolicy::replace);
    else
        transfers.pullToComputer(plan, false, ConflictPolicy::replace);
}

void MirrorController::cancel()
{
    if (m_stage != Stage::idle)
        setStage(Stage::idle);
}

} // namespace tarnwick
