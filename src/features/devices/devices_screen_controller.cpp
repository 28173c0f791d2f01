#include "features/devices/devices_screen_controller.h"

#include "core/errors/errors.h"
#include "core/models/remote_device.h"
#include "core/state/container.h"
#include "data/adb/adb_service.h"
#include "features/devices/device_list.h"
#include "features/devices/known_devices.h"
#include "features/shell/shell_providers.h"
#include "features/wireless_client/wireless_providers.h"

#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>
#include <algorithm>

namespace tarnwick {

DevicesScreenController::DevicesScreenController(QObject *parent)
    : QObject(parent)
{
}

DevicesScreenController::DevicesScreenController(AdbServiceProvider &adb, KnownDevicesController &known,
    WirelessConnectionController &wireless, DevicesController &devices, QObject *parent)
    : QObject(parent)
{
    attach(adb, known, wireless, devices);
}

void DevicesScreenController::componentComplete()
{
    // Made by QML, which gives no constructor arguments: the graph of the engine provides them.
    if (m_adb)
        return;
    if (state::Container *container = state::Container::attachedTo(qmlEngine(this)))
        attach(container->get<AdbServiceProvider>(), container->get<KnownDevicesController>(),
            container->get<WirelessConnectionController>(), container->get<DevicesController>());
}

void DevicesScreenController::attach(AdbServiceProvider &adb, KnownDevicesController &known,
    WirelessConnectionController &wireless, DevicesController &devices)
{
    m_adb = &adb;
    m_known = &known;
    m_wireless = &wireless;
    m_devices = &devices;
    connect(m_known, &state::HolderBase::changed, this, &DevicesScreenController::changed);
    connect(m_wireless, &state::HolderBase::changed, this, &DevicesScreenController::changed);
    // Each finished build of the device list; the list also publishes when a
    // build starts, which would double the pace.
    connect(m_devices, &state::HolderBase::changed, this, [this] {
        if (!m_busy && !m_devices->loading())
            load();
    });
    emit changed();
    load();
}

QString DevicesScreenController::unreachableText()
{
    return QStringLiteral("Could not reach the device. Make sure it is powered on, connected to the same Wi-Fi "
                          "(Wi-Fi turned on), then try again — or plug in the USB cable to reconnect.");
}

QString DevicesScreenController::friendly(const std::exception_ptr &error)
{
    switch (errorCode(error)) {
    case ErrorCode::unreachable:
    case ErrorCode::noWifiAddress:
        return unreachableText();
    default:
        return errorText(error, ErrorTextForm::messageOnly);
    }
}

QString DevicesScreenController::subtitleFor(const adb::AdbDevice &device)
{
    if (isWifiSerial(device.serial))
        return QStringLiteral("Wi-Fi · ") + device.serial;
    QString subtitle = QStringLiteral("USB · ") + device.serial;
    if (!device.authorized)
        subtitle += QStringLiteral(" · ") + device.state;
    return subtitle;
}

QList<KnownWifiDevice> DevicesScreenController::saved() const
{
    if (!m_known)
        return {};
    QList<KnownWifiDevice> shown = m_known->devices();
    shown.removeIf([this](const KnownWifiDevice &device) {
        return std::any_of(m_connected.cbegin(), m_connected.cend(), [&device](const adb::AdbDevice &connected) {
            return isWifiSerial(connected.serial) && connected.serial == device.hostPort;
        });
    });
    return shown;
}

QVariantList DevicesScreenController::connectedForQml() const
{
    QVariantList out;
    for (const adb::AdbDevice &device : m_connected) {
        out.append(QVariantMap {
            { QStringLiteral("serial"), device.serial },
            { QStringLiteral("model"), device.model },
            { QStringLiteral("state"), device.state },
            { QStringLiteral("authorized"), device.authorized },
            { QStringLiteral("wifi"), isWifiSerial(device.serial) },
            { QStringLiteral("subtitle"), subtitleFor(device) },
        });
    }
    return out;
}

QVariantList DevicesScreenController::savedForQml() const
{
    QVariantList out;
    for (const KnownWifiDevice &device : saved()) {
        out.append(QVariantMap { { QStringLiteral("hostPort"), device.hostPort },
            { QStringLiteral("label"), device.label }, { QStringLiteral("hwId"), device.hwId } });
    }
    return out;
}

bool DevicesScreenController::companionConnected() const
{
    return m_wireless && m_wireless->connected();
}

QString DevicesScreenController::companionHost() const
{
    return m_wireless ? m_wireless->host() : QString();
}

QCoro::Task<void> DevicesScreenController::load()
{
    if (!m_adb)
        co_return;
    QPointer<DevicesScreenController> self(this);
    const std::shared_ptr<AdbService> adb = m_adb->value();
    KnownDevicesController &known = *m_known;
    const int forgets = m_forgets;
    QList<adb::AdbDevice> kept;
    try {
        const QList<adb::AdbDevice> listed = co_await adb->devices();
        for (const adb::AdbDevice &device : listed) {
            if (!isWifiSerial(device.serial) || device.authorized)
                kept.append(device);
        }
        // Every Wi-Fi device seen connected is saved, whoever connected it.
        for (const adb::AdbDevice &device : std::as_const(kept)) {
            if (!isWifiSerial(device.serial))
                continue;
            const std::optional<QString> hardwareId = co_await adb->hardwareId(device.serial);
            if (!self || self->m_forgets != forgets)
                break;
            co_await known.rememberFound(device.serial, device.model, hardwareId.value_or(QString()));
        }
    } catch (const AdbNotFoundException &) {
        kept.clear();
    } catch (...) {
        if (self) {
            self->m_message = errorText(std::current_exception());
            emit self->changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    self->m_connected = std::move(kept);
    emit self->changed();
}

QCoro::Task<void> DevicesScreenController::run(QString status, std::function<QCoro::Task<void>()> action)
{
    QPointer<DevicesScreenController> self(this);
    m_busy = true;
    m_message = status;
    emit changed();
    std::optional<QString> outcome;
    try {
        co_await action();
    } catch (...) {
        outcome = friendly(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_busy = false;
    self->m_message = outcome;
    emit self->changed();
    co_await self->load();
    if (self)
        self->m_devices->refresh();
}

QCoro::Task<void> DevicesScreenController::switchToWifi(adb::AdbDevice device)
{
    const std::shared_ptr<AdbService> adb = m_adb->value();
    KnownDevicesController *known = m_known;
    std::function<QCoro::Task<void>()> action = [adb, known, device]() -> QCoro::Task<void> {
        const QString address = co_await adb->goWireless(device.serial);
        const std::optional<QString> hardwareId = co_await adb->hardwareId(address);
        co_await known->remember(address, device.model, hardwareId.value_or(QString()));
    };
    // Made apart from the await: g++ mishandles temporaries inside co_await.
    QCoro::Task<void> running = run(QStringLiteral("Switching %1 to Wi-Fi…").arg(device.model), std::move(action));
    co_await std::move(running);
}

QCoro::Task<void> DevicesScreenController::disconnectAdb(adb::AdbDevice device)
{
    const std::shared_ptr<AdbService> adb = m_adb->value();
    std::function<QCoro::Task<void>()> action
        = [adb, device]() -> QCoro::Task<void> { co_await adb->disconnect(device.serial); };
    QCoro::Task<void> running = run(QStringLiteral("Disconnecting %1…").arg(device.model), std::move(action));
    co_await std::move(running);
}

QCoro::Task<void> DevicesScreenController::reconnect(KnownWifiDevice device)
{
    const std::shared_ptr<AdbService> adb = m_adb->value();
    KnownDevicesController *known = m_known;
    std::function<QCoro::Task<void>()> action = [adb, known, device]() -> QCoro::Task<void> {
        if (device.hwId.isEmpty()) {
            co_await adb->connect(device.hostPort);
            co_return;
        }
        const std::optional<QString> reached = co_await adb->reconnectByHardwareId(device.hwId, device.hostPort);
        if (!reached) {
            throw AppException(QStringLiteral("Couldn't find %1 on the network. Plug in the cable to reconnect, or "
                                              "check it is on the same Wi-Fi.")
                                   .arg(device.label),
                ErrorCode::unreachable);
        }
        if (*reached != device.hostPort)
            co_await known->remember(*reached, device.label, device.hwId);
    };
    QCoro::Task<void> running = run(QStringLiteral("Reconnecting %1…").arg(device.label), std::move(action));
    co_await std::move(running);
}

QCoro::Task<void> DevicesScreenController::forget(KnownWifiDevice device)
{
    QPointer<DevicesScreenController> self(this);
    const std::shared_ptr<AdbService> adb = m_adb->value();
    KnownDevicesController &known = *m_known;
    DevicesController &devices = *m_devices;
    ++m_forgets;
    try {
        co_await adb->disconnect(device.hostPort);
    } catch (...) {
        // Forgetting does not depend on the device being reachable.
    }
    try {
        co_await known.forget(device.hostPort);
    } catch (...) {
        if (self) {
            self->m_message = errorText(std::current_exception());
            emit self->changed();
        }
    }
    if (!self)
        co_return;
    co_await self->load();
    devices.refresh();
}

std::optional<adb::AdbDevice> DevicesScreenController::connectedBySerial(const QString &serial) const
{
    for (const adb::AdbDevice &device : m_connected) {
        if (device.serial == serial)
            return device;
    }
    return std::nullopt;
}

std::optional<KnownWifiDevice> DevicesScreenController::savedByHostPort(const QString &hostPort) const
{
    if (!m_known)
        return std::nullopt;
    for (const KnownWifiDevice &device : m_known->devices()) {
        if (device.hostPort == hostPort)
            return device;
    }
    return std::nullopt;
}

void DevicesScreenController::refresh()
{
    if (!m_busy)
        load();
}

void DevicesScreenController::switchToWifiSerial(const QString &serial)
{
    if (m_busy)
        return;
    if (const auto device = connectedBySerial(serial); device && device->authorized && !isWifiSerial(serial))
        switchToWifi(*device);
}

void DevicesScreenController::disconnectSerial(const QString &serial)
{
    if (m_busy)
        return;
    if (const auto device = connectedBySerial(serial); device && isWifiSerial(serial))
        disconnectAdb(*device);
}

void DevicesScreenController::reconnectSaved(const QString &hostPort)
{
    if (m_busy)
        return;
    if (const auto device = savedByHostPort(hostPort))
        reconnect(*device);
}

void DevicesScreenController::forgetSaved(const QString &hostPort)
{
    if (m_busy)
        return;
    if (const auto device = savedByHostPort(hostPort))
        forget(*device);
}

void DevicesScreenController::disconnectCompanion()
{
    if (m_wireless)
        m_wireless->disconnect();
}

} // namespace tarnwick
