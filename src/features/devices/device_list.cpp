#include "features/devices/device_list.h"

#include "data/adb/adb_service.h"
#include "features/shell/shell_providers.h"
#include "features/wireless_client/wireless_providers.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

namespace tarnwick {

namespace {

// Disconnects a dead network serial in the background; errors are of no use here.
QCoro::Task<void> disconnectQuietly(std::shared_ptr<AdbService> adb, QString serial)
{
    try {
        co_await adb->disconnect(serial);
    } catch (...) {
    }
}

// Seeks a network phone that stayed offline by its hardware id; when it is
// found under another address, the dead serial is let go.
QCoro::Task<void> seekQuietly(std::shared_ptr<AdbService> adb, QString hardwareId, QString serial)
{
    try {
        const std::optional<QString> found = co_await adb->reconnectByHardwareId(hardwareId, serial);
        if (found && *found != serial)
            co_await adb->disconnect(serial);
    } catch (...) {
    }
}

} // namespace

QVariantMap toVariantMap(const RemoteDevice &device)
{
    return {
        { QStringLiteral("id"), device.id },
        { QStringLiteral("label"), device.label },
        { QStringLiteral("shortName"), device.shortName() },
        { QStringLiteral("kind"), remoteKindName(device.kind) },
        { QStringLiteral("authorized"), device.authorized },
        { QStringLiteral("serial"), device.serial.value_or(QString()) },
        { QStringLiteral("appInstalled"), device.appInstalled },
        { QStringLiteral("overWifi"), device.overWifi() },
    };
}

// ---- DevicesController

DevicesController::DevicesController(
    DeviceTickProvider &tick, AdbServiceProvider &adb, WirelessConnectionController &wireless)
    : m_adb(adb)
    , m_wireless(wireless)
{
    // The tick neither announces a build nor starts one while one runs, so a
    // slow adb never piles up processes and an unchanged list notifies nobody.
    watch(tick, [this] { refreshQuietly(); });
    watch(adb, [this] { rebuild(); });
    // The list reads only these two fields of the companion state.
    watch(wireless, [this] {
        const WirelessState &now = m_wireless.value();
        if (now.connected == m_companionConnected && now.host == m_companionHost)
            return;
        m_companionConnected = now.connected;
        m_companionHost = now.host;
        rebuild();
    });
    m_companionConnected = wireless.value().connected;
    m_companionHost = wireless.value().host;
    rebuild();
}

std::unique_ptr<DevicesController> DevicesController::create(state::Container &container)
{
    return std::make_unique<DevicesController>(container.get<DeviceTickProvider>(), container.get<AdbServiceProvider>(),
        container.get<WirelessConnectionController>());
}

QVariantList DevicesController::devicesForQml() const
{
    QVariantList list;
    for (const RemoteDevice &device : devices())
        list.append(toVariantMap(device));
    return list;
}

QCoro::Task<QList<RemoteDevice>> DevicesController::build()
{
    QPointer<DevicesController> self(this);
    const std::shared_ptr<AdbService> adb = m_adb.value();
    // A superseded build stops waiting, and its adb ends unless another caller
    // shares it.
    if (m_buildCanceller)
        m_buildCanceller->cancel();
    m_buildCanceller = std::make_shared<CancelToken>();
    const std::shared_ptr<CancelToken> canceller = m_buildCanceller;

    QList<RemoteDevice> companion;
    const WirelessState wireless = m_wireless.value();
    if (wireless.connected) {
        companion.append(RemoteDevice { QStringLiteral("wifi:") + wireless.host,
            QStringLiteral("Phone · Wi-Fi (%1)").arg(wireless.host), RemoteKind::wifi, true, std::nullopt, false });
    }

    QList<AdbDevice> listed;
    try {
        listed = co_await adb->devices(canceller);
    } catch (const AdbNotFoundException &) {
        if (self)
            self->m_lastFailureWasAdbMissing = true;
        if (!companion.isEmpty())
            co_return companion;
        throw;
    } catch (...) {
        // A different failure replaces the missing-adb one in what is shown.
        if (self)
            self->m_lastFailureWasAdbMissing = false;
        throw;
    }
    if (!self)
        co_return {};
    m_lastFailureWasAdbMissing = false;

    // Drop offline devices and unauthorized network serials. An offline network
    // phone is kept connected (a Wi-Fi drop or power save passes); others are
    // disconnected so dead connections do not linger.
    QList<AdbDevice> kept;
    QSet<QString> offlineNow;
    for (const AdbDevice &device : std::as_const(listed)) {
        const bool network = isWifiSerial(device.serial);
        const bool offline = device.state == QLatin1String("offline");
        if (network && offline) {
            offlineNow.insert(device.serial);
            OfflineSerial &entry = m_offline[device.serial];
            if (!entry.since.isValid())
                entry.since.start();
            const QString hardwareId = m_hardwareIds.value(device.serial);
            if (!entry.sought && entry.since.elapsed() >= m_offlineGrace.count() && !hardwareId.isEmpty()
                && hardwareId != device.serial) {
                entry.sought = true;
                seekQuietly(adb, hardwareId, device.serial);
            }
            continue;
        }
        if (offline || (network && !device.authorized)) {
            if (network) {
                m_hardwareIds.remove(device.serial);
                disconnectQuietly(adb, device.serial);
            }
            continue;
        }
        kept.append(device);
    }
    m_offline.removeIf([&offlineNow](const auto &entry) { return !offlineNow.contains(entry.key()); });

    // Group by hardware id (asked once per serial), unauthorized devices by serial.
    QStringList keys;
    QHash<QString, QList<AdbDevice>> groups;
    for (const AdbDevice &device : std::as_const(kept)) {
        QString key = device.serial;
        if (device.authorized) {
            auto known = m_hardwareIds.constFind(device.serial);
            if (known != m_hardwareIds.constEnd()) {
                key = *known;
            } else {
                const std::optional<QString> id = co_await adb->hardwareId(device.serial, canceller);
                if (!self || canceller->cancelled())
                    co_return {};
                key = id.value_or(device.serial);
                m_hardwareIds.insert(device.serial, key);
            }
        }
        if (!groups.contains(key))
            keys.append(key);
        groups[key].append(device);
    }

    QList<RemoteDevice> result;
    for (const QString &key : std::as_const(keys)) {
        QList<AdbDevice> members = groups.value(key);
        std::stable_sort(members.begin(), members.end(),
            [](const AdbDevice &a, const AdbDevice &b) { return !isWifiSerial(a.serial) && isWifiSerial(b.serial); });
        const AdbDevice &first = members.first();
        const bool anyNetwork
            = std::any_of(members.cbegin(), members.cend(), [](const AdbDevice &d) { return isWifiSerial(d.serial); });
        QString suffix = QStringLiteral(" · USB");
        if (isWifiSerial(first.serial))
            suffix = QStringLiteral(" · Wi-Fi");
        else if (anyNetwork)
            suffix = QStringLiteral(" · USB (+Wi-Fi)");

        bool appInstalled = false;
        auto cached = m_appInstalledBySerial.constFind(first.serial);
        if (cached != m_appInstalledBySerial.constEnd()) {
            appInstalled = *cached;
        } else if (first.authorized) {
            appInstalled = co_await adb->isAppInstalled(first.serial, canceller);
            if (!self || canceller->cancelled())
                co_return {};
            m_appInstalledBySerial.insert(first.serial, appInstalled);
        }
        // adb's model word has "_" for blanks; a phone that answers names itself.
        QString name = first.model;
        name.replace(QLatin1Char('_'), QLatin1Char(' '));
        if (first.authorized) {
            auto known = m_names.constFind(key);
            if (known != m_names.constEnd()) {
                name = *known;
            } else {
                const std::optional<QString> asked = co_await adb->productName(first.serial);
                if (!self)
                    co_return {};
                if (asked)
                    name = *asked;
                m_names.insert(key, name);
            }
        }
        result.append(RemoteDevice { QStringLiteral("adb:") + key, name + suffix, RemoteKind::adb, first.authorized,
            first.serial, appInstalled });
    }
    result += companion;
    co_return result;
}

// ---- SelectedDeviceProvider

SelectedDeviceProvider::SelectedDeviceProvider(DevicesController &devices, SelectedDeviceId &chosen)
    : ValueHolder(choose(devices.devices(), chosen.value()))
    , m_devices(devices)
    , m_chosen(chosen)
{
    watch(devices, [this] { recompute(); });
    watch(chosen, [this] { recompute(); });
}

std::unique_ptr<SelectedDeviceProvider> SelectedDeviceProvider::create(state::Container &container)
{
    return std::make_unique<SelectedDeviceProvider>(
        container.get<DevicesController>(), container.get<SelectedDeviceId>());
}

std::optional<RemoteDevice> SelectedDeviceProvider::choose(
    const QList<RemoteDevice> &devices, const std::optional<QString> &id)
{
    if (id) {
        for (const RemoteDevice &device : devices) {
            if (device.id == *id && device.authorized)
                return device;
        }
    }
    for (const RemoteDevice &device : devices) {
        if (device.authorized)
            return device;
    }
    return std::nullopt;
}

void SelectedDeviceProvider::recompute()
{
    publish(choose(m_devices.devices(), m_chosen.value()));
}

QVariantMap SelectedDeviceProvider::deviceForQml() const
{
    return value() ? toVariantMap(*value()) : QVariantMap {};
}

} // namespace tarnwick
