#include "features/browser/browser_screen_model.h"

#include "core/errors/errors.h"
#include "core/models/path_text.h"
#include "data/adb/adb_service.h"
#include "features/browser/browser_providers.h"
#include "features/browser/panes/pane_controller.h"
#include "features/devices/device_list.h"
#include "features/shell/message_bar.h"
#include "features/shell/platform_tools_controller.h"
#include "features/shell/shell_providers.h"
#include "features/trash/trash_controller.h"

#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick {

BrowserScreenParts BrowserScreenParts::from(state::Container &container)
{
    return BrowserScreenParts { container.get<DevicesController>(), container.get<SelectedDeviceProvider>(),
        container.get<SelectedDeviceId>(), container.get<MakeWirelessController>(), container.get<DropHandler>(),
        container.get<TransferController>(), container.get<MessageBar>(), container.get<PlatformToolsController>(),
        container.get<TrashController>(), paneFor(container, PaneSide::computer), paneFor(container, PaneSide::device),
        container.get<SettingsServiceProvider>().shared() };
}

QCoro::Task<void> BrowserScreenModel::offerResume()
{
    const std::optional<RemoteDevice> device = m_selected.value();
    if (!device || m_resumeOffered.contains(device->id))
        co_return;
    m_resumeOffered.insert(device->id);
    QPointer<BrowserScreenModel> self(this);
    QCoro::Task<QList<JournalBatch>> reading = m_transfers.unfinished(device->id);
    const QList<JournalBatch> batches = co_await std::move(reading);
    if (!self)
        co_return;
    for (const JournalBatch &batch : batches) {
        const QString text
            = QStringLiteral("%1 to %2 stopped after %3 of %4")
                  .arg(batch.move ? QStringLiteral("Move") : QStringLiteral("Copy"), posixFileName(batch.targetFolder))
                  .arg(batch.doneCount())
                  .arg(batch.items.size());
        const qint64 id = batch.id;
        m_messages.post(MessageBar::Message { text, QStringLiteral("Resume"),
            [self, id] {
                if (self)
                    self->m_transfers.resume(id);
            },
            MessageBar::kStandardMs, true, 0 });
    }
}

BrowserScreenModel::BrowserScreenModel(const BrowserScreenParts &parts, QObject *parent)
    : QObject(parent)
    , m_devices(parts.devices)
    , m_selected(parts.selected)
    , m_selectedId(parts.selectedId)
    , m_makeWireless(parts.makeWireless)
    , m_drops(parts.drops)
    , m_transfers(parts.transfers)
    , m_messages(parts.messages)
    , m_tools(parts.platformTools)
    , m_trash(parts.trash)
    , m_computerPane(parts.computerPane)
    , m_devicePane(parts.devicePane)
{
    connect(&m_devices, &state::HolderBase::changed, this, &BrowserScreenModel::devicesChanged);
    connect(&m_selected, &state::HolderBase::changed, this, &BrowserScreenModel::devicesChanged);
    connect(&m_transfers, &state::HolderBase::changed, this, &BrowserScreenModel::onTransferChanged);
    connect(&m_selected, &state::HolderBase::changed, this, [this] { offerResume(); });
    QTimer::singleShot(0, this, [this] { offerResume(); });
    connect(&m_tools, &PlatformToolsController::changed, this, &BrowserScreenModel::installingChanged);
    for (PaneController *pane : { computerPane(), devicePane() }) {
        connect(
            pane, &PaneController::operationFailed, this, [this](const QString &message) { m_messages.post(message); });
        connect(pane, &state::HolderBase::changed, this, &BrowserScreenModel::selectArrivals);
    }
    m_memory = std::make_unique<WindowMemory>(parts.settings, m_selected, m_computerPane, m_devicePane);
    connect(m_memory.get(), &WindowMemory::splitChanged, this, &BrowserScreenModel::paneSplitChanged);
    m_computerWatcher = std::make_unique<FolderWatcher>(*computerPane());
    m_undo = std::make_unique<UndoController>(m_messages, m_trash, m_computerPane, m_devicePane);
    connect(&m_trash, &TrashController::showRequested, this, &BrowserScreenModel::showRestored);
    m_doneTimer.setSingleShot(true);
    m_doneTimer.setInterval(kDoneShownMs);
    connect(&m_doneTimer, &QTimer::timeout, this, [this] {
        const auto &state = m_transfers.value();
        if (state && state->done && !state->error && state->verified != std::optional<bool>(false))
            m_transfers.clear();
    });
}

QString BrowserScreenModel::doneMessage(bool move, int count, const QString &folder)
{
    return QStringLiteral("%1 %2 %3 to %4")
        .arg(move ? QStringLiteral("Moved") : QStringLiteral("Copied"), QString::number(count),
            count == 1 ? QStringLiteral("item") : QStringLiteral("items"), folder);
}

namespace {
QString folderName(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString name = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    return name.isEmpty() ? trimmed : name;
}
} // namespace

void BrowserScreenModel::onTransferChanged()
{
    const auto &state = m_transfers.value();
    if (!state || !state->done) {
        // One outcome at a time: the last batch's message does not sit beside this one's.
        if (state && m_doneMessage)
            m_messages.remove(std::exchange(m_doneMessage, 0));
        m_doneSeen = false;
        m_doneTimer.stop();
        return;
    }
    if (m_doneSeen)
        return;
    m_doneSeen = true;
    if (m_doneMessage)
        m_messages.remove(std::exchange(m_doneMessage, 0));
    const PaneSide target = state->kind == TransferKind::pull ? PaneSide::computer : PaneSide::device;
    if (!state->error && state->verified != std::optional<bool>(false) && !state->outsidePanes
        && state->verifiedCount > 0) {
        m_doneMessage = m_messages.post(MessageBar::Message { doneMessage(state->move, state->verifiedCount,
            folderName((target == PaneSide::computer ? m_computerPane : m_devicePane).path())) });
        m_doneTimer.start();
    }
    // Whatever did arrive is selected, also after a failure part-way.
    m_arriving = std::exchange(m_sending, std::nullopt);
    selectArrivals();
}

void BrowserScreenModel::sendEntries(bool fromDevice, const QStringList &paths, bool move)
{
    if (m_transfers.isBusy())
        return; // the controller ignores it as well
    PaneController *source = fromDevice ? devicePane() : computerPane();
    PaneController *target = fromDevice ? computerPane() : devicePane();
    Arrivals arrivals { target->side(), target->path(), {} };
    QList<FileEntry> entries;
    for (const FileEntry &entry : source->value().entries) {
        if (paths.isEmpty() ? source->value().selected.contains(entry.path) : paths.contains(entry.path)) {
            entries << entry;
            arrivals.names.insert(entry.name);
        }
    }
    m_sending = arrivals;
    m_arriving.reset();
    m_transfers.transferEntries(fromDevice, entries, move);
    if (paths.isEmpty())
        source->clearSelection();
}

// The target pane lists the new items only after its refresh; until then
// (or until the user leaves that folder) the names wait.
void BrowserScreenModel::selectArrivals()
{
    if (!m_arriving)
        return;
    PaneController &pane = (m_arriving->side == PaneSide::computer ? m_computerPane : m_devicePane);
    if (pane.path() != m_arriving->folder) {
        m_arriving.reset();
        return;
    }
    if (pane.loading())
        return;
    QStringList found;
    for (const FileEntry &entry : pane.value().entries) {
        if (m_arriving->names.contains(entry.name))
            found << entry.path;
    }
    if (found.isEmpty())
        return;
    m_arriving.reset();
    pane.clearSelection();
    for (const QString &path : std::as_const(found))
        pane.toggleSelect(path);
}

BrowserScreenModel *BrowserScreenModel::create(QQmlEngine *engine, QJSEngine *)
{
    state::Container *container = state::Container::attachedTo(engine);
    Q_ASSERT(container);
    return new BrowserScreenModel(BrowserScreenParts::from(*container));
}

QString BrowserScreenModel::deviceArea() const
{
    const auto &value = m_devices.value();
    if (value.hasError())
        return QStringLiteral("error");
    if (!value.data)
        return QStringLiteral("progress");
    if (value.data->isEmpty())
        return QStringLiteral("hint");
    return QStringLiteral("chooser");
}

QString BrowserScreenModel::deviceErrorText(const std::exception_ptr &error, bool adbMissing)
{
    if (adbMissing)
        return AdbNotFoundException::defaultMessage();
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AdbException &) {
        return errorText(error, ErrorTextForm::messageOnly);
    } catch (...) {
    }
    return QStringLiteral("adb error: ") + errorText(error);
}

QString BrowserScreenModel::deviceError() const
{
    if (!m_devices.value().hasError())
        return {};
    return deviceErrorText(m_devices.failure(), m_devices.adbMissing());
}

bool BrowserScreenModel::deviceErrorIsInfo() const
{
    return m_devices.adbMissing();
}

QVariantList BrowserScreenModel::devices() const
{
    return m_devices.devicesForQml();
}

int BrowserScreenModel::chosenIndex() const
{
    const auto &selected = m_selected.value();
    if (!selected)
        return 0;
    const QList<RemoteDevice> list = m_devices.devices();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == selected->id)
            return static_cast<int>(i);
    }
    return 0;
}

QString BrowserScreenModel::phoneState() const
{
    if (m_selected.value())
        return QStringLiteral("ready");
    return waitingDeviceName().isEmpty() ? QStringLiteral("none") : QStringLiteral("unauthorized");
}

QString BrowserScreenModel::waitingDeviceName() const
{
    if (m_selected.value())
        return {};
    for (const RemoteDevice &device : m_devices.devices()) {
        if (!device.authorized)
            return device.shortName();
    }
    return {};
}

void BrowserScreenModel::refreshDevices()
{
    m_devices.refresh();
}

bool BrowserScreenModel::installingPlatformTools() const
{
    return m_tools.installing();
}

void BrowserScreenModel::installPlatformTools()
{
    installThenRefresh();
}

QCoro::Task<void> BrowserScreenModel::installThenRefresh()
{
    QPointer<BrowserScreenModel> self(this);
    DevicesController &devices = m_devices;
    co_await m_tools.installWithMessages(m_messages);
    // The new path rebuilds the list already; a reinstall to the same path does not.
    if (self)
        devices.refresh();
}

void BrowserScreenModel::chooseDevice(int index)
{
    const QList<RemoteDevice> list = m_devices.devices();
    if (index < 0 || index >= list.size() || !list.at(index).authorized)
        return;
    m_selectedId.set(list.at(index).id);
}

namespace {
// The pane is re-read once the batch is done, unless the window has gone.
QCoro::Task<void> trashThenRefresh(QPointer<BrowserScreenModel> self, TrashController *trash,
    QPointer<PaneController> pane, MessageBar *messages, QList<FileEntry> entries)
{
    const TrashController::Trashed trashed = co_await trash->trashAll(std::move(entries), *messages);
    if (self) {
        // One item with a note: the note is its message, with the undo.
        const bool oneNote = trashed.records.size() == 1 && trashed.notes.size() == 1;
        if (!oneNote) {
            for (const QString &note : trashed.notes)
                messages->post(note);
        }
        self->undo()->offerRestore(trashed.records, oneNote ? trashed.notes.first() : QString());
    }
    if (self && pane)
        co_await pane->refresh();
}

// Opens the folder before the row is asked for, so it is there to be found.
QCoro::Task<void> openThenReveal(QPointer<BrowserScreenModel> self, PaneController *pane, QString path)
{
    const QString folder = pane->isDeviceSide() ? posixParentPath(path) : QFileInfo(path).absolutePath();
    QPointer<PaneController> guard(pane);
    co_await pane->navigate(folder);
    if (self && guard)
        emit self->revealRequested(guard->isDeviceSide(), path);
}
} // namespace

void BrowserScreenModel::showRestored(FileLocation location, const QString &path)
{
    openThenReveal(this, location == FileLocation::device ? devicePane() : computerPane(), path);
}

void BrowserScreenModel::trashSelection(bool deviceSide)
{
    PaneController *pane = deviceSide ? devicePane() : computerPane();
    const QList<FileEntry> entries = pane->value().selectedEntries();
    if (entries.isEmpty())
        return;
    pane->clearSelection();
    trashThenRefresh(this, trash(), pane, &m_messages, entries);
}

void BrowserScreenModel::trashEntry(bool deviceSide, const QString &path)
{
    PaneController *pane = deviceSide ? devicePane() : computerPane();
    for (const FileEntry &entry : pane->value().entries) {
        if (entry.path == path) {
            trashThenRefresh(this, trash(), pane, &m_messages, { entry });
            return;
        }
    }
}

} // namespace tarnwick
