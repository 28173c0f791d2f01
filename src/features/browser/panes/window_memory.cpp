#include "features/browser/panes/window_memory.h"

#include "core/errors/errors.h"
#include "data/settings/settings_service.h"
#include "features/browser/browser_providers.h"
#include "features/browser/panes/pane_controller.h"
#include "features/shell/shell_providers.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace tarnwick {

namespace {

const QString kComputer = QStringLiteral("computer");
const QString kDevice = QStringLiteral("device");

const char *const kSortNames[] = { "name", "size", "modified", "type" };

QHash<QString, QString> readObject(const std::optional<QString> &text)
{
    QHash<QString, QString> map;
    if (!text)
        return map;
    const QJsonObject object = QJsonDocument::fromJson(text->toUtf8()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            map.insert(it.key(), it.value().toString());
    }
    return map;
}

QString writeObject(const QHash<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A setting that cannot be written costs only the memory of it; nothing the user owns.
QCoro::Task<void> writeQuietly(std::shared_ptr<SettingsService> settings, QString key, QString value)
{
    try {
        co_await settings->setWindowSetting(std::move(key), std::move(value));
    } catch (...) {
        qWarning("%s", qPrintable(errorText(std::current_exception())));
    }
}

QString parentFolder(const QString &folder, bool device)
{
    if (!device) {
        QDir dir(folder);
        return dir.cdUp() ? dir.absolutePath() : folder;
    }
    QString rest = folder;
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    if (rest.isEmpty())
        return folder;
    const QString parent = posixParentPath(rest);
    return parent == QLatin1String("/") ? parent : parent + QLatin1Char('/');
}

} // namespace

WindowMemory::WindowMemory(std::shared_ptr<SettingsService> settings, SelectedDeviceProvider &selected,
    PaneController &computerPane, PaneController &devicePane, QObject *parent)
    : QObject(parent)
    , m_device(selected)
    , m_devicePane(devicePane)
    , m_settings(std::move(settings))
{
    const QStringList rect
        = m_settings->windowSetting(SettingsService::kWindowGeometry).value_or(QString()).split(QLatin1Char(','));
    if (rect.size() == 4) {
        const QRect stored(rect[0].toInt(), rect[1].toInt(), rect[2].toInt(), rect[3].toInt());
        if (stored.width() > 0 && stored.height() > 0)
            m_geometry = stored;
    }
    bool ok = false;
    const double split = m_settings->windowSetting(SettingsService::kPaneSplit).value_or(QString()).toDouble(&ok);
    if (ok)
        m_split = std::clamp(split, kMinSplit, kMaxSplit);
    m_sorts = readObject(m_settings->windowSetting(SettingsService::kPaneSort));
    m_deviceFolders = readObject(m_settings->windowSetting(SettingsService::kDeviceFolders));
    m_computerFolder = m_settings->windowSetting(SettingsService::kComputerFolder).value_or(QString());

    m_geometryTimer.setSingleShot(true);
    m_geometryTimer.setInterval(kSaveDelayMs);
    connect(&m_geometryTimer, &QTimer::timeout, this, &WindowMemory::flush);

    PaneController &computer = computerPane;
    PaneController &device = devicePane;
    applySort(computer);
    if (!m_computerFolder.isEmpty() && m_computerFolder != computer.path())
        restoreFolder(&computer, m_computerFolder, {});
    connect(&computer, &state::HolderBase::changed, this, [this, &computer] { paneChanged(computer); });
    connect(&device, &state::HolderBase::changed, this, [this, &device] { paneChanged(device); });
    restoreDevicePane();
}

WindowMemory::~WindowMemory()
{
    flush();
}

QString WindowMemory::sortText(SortKey key, bool ascending)
{
    return QStringLiteral("%1 %2").arg(
        QLatin1String(kSortNames[static_cast<int>(key)]), ascending ? QStringLiteral("asc") : QStringLiteral("desc"));
}

std::optional<std::pair<SortKey, bool>> WindowMemory::parseSort(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '));
    if (words.size() != 2 || (words[1] != QLatin1String("asc") && words[1] != QLatin1String("desc")))
        return std::nullopt;
    for (int key = 0; key < 4; ++key) {
        if (words[0] == QLatin1String(kSortNames[key]))
            return std::make_pair(static_cast<SortKey>(key), words[1] == QLatin1String("asc"));
    }
    return std::nullopt;
}

void WindowMemory::setGeometry(int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    m_pendingGeometry = QRect(x, y, width, height);
    m_geometryTimer.start();
}

void WindowMemory::setSplit(double fraction)
{
    fraction = std::clamp(fraction, kMinSplit, kMaxSplit);
    if (qFuzzyCompare(fraction, m_split))
        return;
    m_split = fraction;
    emit splitChanged();
    store(SettingsService::kPaneSplit, QString::number(fraction, 'f', 4));
}

void WindowMemory::flush()
{
    m_geometryTimer.stop();
    if (!m_pendingGeometry.isValid())
        return;
    const QRect rect = std::exchange(m_pendingGeometry, QRect());
    store(SettingsService::kWindowGeometry,
        QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()));
}

void WindowMemory::store(const char *key, const QString &value)
{
    writeQuietly(m_settings, QLatin1String(key), value);
}

QString WindowMemory::currentDeviceId() const
{
    const std::optional<RemoteDevice> &device = m_device.value();
    return device ? device->id : QString();
}

void WindowMemory::applySort(PaneController &pane)
{
    const auto wanted = parseSort(m_sorts.value(pane.isDeviceSide() ? kDevice : kComputer));
    if (!wanted)
        return;
    // setSort flips the direction of the current key, and starts another ascending.
    if (pane.value().sortKey != wanted->first)
        pane.setSort(wanted->first);
    if (pane.value().sortAsc != wanted->second)
        pane.setSort(wanted->first);
}

// The device pane starts over at the root whenever another device is chosen;
// it is then taken back to where the user last was on that device.
void WindowMemory::restoreDevicePane()
{
    const QString id = currentDeviceId();
    if (id == m_deviceRestoredFor)
        return;
    m_deviceRestoredFor = id;
    if (id.isEmpty())
        return;
    PaneController &device = m_devicePane;
    applySort(device);
    const QString folder = m_deviceFolders.value(id);
    if (!folder.isEmpty() && folder != device.path())
        restoreFolder(&device, folder, id);
}

void WindowMemory::paneChanged(PaneController &pane)
{
    const PaneState &state = pane.value();
    const QString side = pane.isDeviceSide() ? kDevice : kComputer;
    if (pane.isDeviceSide() && currentDeviceId() != m_deviceRestoredFor) {
        // Wait for the rebuild's own turn to end before steering the pane.
        QTimer::singleShot(0, this, &WindowMemory::restoreDevicePane);
        return;
    }
    const QString sort = sortText(state.sortKey, state.sortAsc);
    if (m_sorts.value(side) != sort && (!pane.isDeviceSide() || !m_deviceRestoredFor.isEmpty())) {
        m_sorts.insert(side, sort);
        store(SettingsService::kPaneSort, writeObject(m_sorts));
    }
    if (state.loading || state.error || state.path.isEmpty())
        return;
    if (!pane.isDeviceSide()) {
        if (state.path != m_computerFolder) {
            m_computerFolder = state.path;
            store(SettingsService::kComputerFolder, state.path);
        }
        return;
    }
    const QString id = currentDeviceId();
    if (!id.isEmpty() && m_deviceFolders.value(id) != state.path) {
        m_deviceFolders.insert(id, state.path);
        store(SettingsService::kDeviceFolders, writeObject(m_deviceFolders));
    }
}

QCoro::Task<void> WindowMemory::restoreFolder(QPointer<PaneController> pane, QString folder, QString deviceId)
{
    QPointer<WindowMemory> self(this);
    const bool device = pane->isDeviceSide();
    QString candidate = folder;
    while (true) {
        co_await pane->navigate(candidate);
        if (!self || !pane)
            co_return;
        // Someone else moved the pane, or another device is shown now.
        if (device && self->currentDeviceId() != deviceId)
            co_return;
        const QString shown = pane->path();
        const QString wanted
            = device && !candidate.endsWith(QLatin1Char('/')) ? candidate + QLatin1Char('/') : candidate;
        if (shown != wanted || pane->error().isEmpty())
            co_return;
        const QString parent = parentFolder(candidate, device);
        if (parent == candidate)
            co_return;
        candidate = parent;
    }
}

} // namespace tarnwick
