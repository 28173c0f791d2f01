#include "features/devices/known_devices.h"

#include "core/async/next_signal.h"
#include "features/shell/shell_providers.h"

#include <QPointer>
#include <QVariantMap>

namespace tarnwick {

namespace {

const QString kHostPort = QStringLiteral("hostPort");
const QString kLabel = QStringLiteral("label");
const QString kHwId = QStringLiteral("hwId");

} // namespace

KnownDevicesController::KnownDevicesController(SettingsService &settings)
    : ValueHolder(fromStored(settings.knownWifiDevices()))
    , m_settings(settings)
    , m_storeDamaged(settings.knownWifiDevicesDamaged())
{
}

std::unique_ptr<KnownDevicesController> KnownDevicesController::create(state::Container &container)
{
    return std::make_unique<KnownDevicesController>(container.get<SettingsServiceProvider>().value());
}

QList<KnownWifiDevice> KnownDevicesController::remembered(QList<KnownWifiDevice> list, const KnownWifiDevice &device)
{
    list.removeIf([&device](const KnownWifiDevice &saved) {
        return saved.hostPort == device.hostPort || (!device.hwId.isEmpty() && saved.hwId == device.hwId);
    });
    list.append(device);
    return list;
}

QList<KnownWifiDevice> KnownDevicesController::fromStored(const QList<SettingsMap> &stored)
{
    QList<KnownWifiDevice> list;
    for (const SettingsMap &map : stored)
        list = remembered(std::move(list), { map.value(kHostPort), map.value(kLabel), map.value(kHwId) });
    return list;
}

QVariantList KnownDevicesController::devicesForQml() const
{
    QVariantList out;
    for (const KnownWifiDevice &device : value())
        out.append(QVariantMap { { kHostPort, device.hostPort }, { kLabel, device.label }, { kHwId, device.hwId } });
    return out;
}

QCoro::Task<bool> KnownDevicesController::acquire()
{
    QPointer<KnownDevicesController> self(this);
    while (self && self->m_saving)
        co_await nextSignal(self.data(), &KnownDevicesController::saveFinished);
    if (!self)
        co_return false;
    self->m_saving = true;
    co_return true;
}

void KnownDevicesController::release()
{
    m_saving = false;
    emit saveFinished();
}

QCoro::Task<void> KnownDevicesController::remember(QString hostPort, QString label, QString hwId)
{
    return add({ std::move(hostPort), std::move(label), std::move(hwId) }, true);
}

QCoro::Task<void> KnownDevicesController::rememberFound(QString hostPort, QString label, QString hwId)
{
    return add({ std::move(hostPort), std::move(label), std::move(hwId) }, false);
}

QCoro::Task<void> KnownDevicesController::add(KnownWifiDevice device, bool userChange)
{
    QPointer<KnownDevicesController> self(this);
    if (!co_await acquire())
        co_return;
    if (self->value().contains(device)) {
        self->release();
        co_return;
    }
    if (!userChange && self->m_storeDamaged) {
        self->publish(remembered(self->value(), device));
        self->release();
        co_return;
    }
    co_await self->save(remembered(self->value(), device));
}

QCoro::Task<void> KnownDevicesController::forget(QString hostPort)
{
    QPointer<KnownDevicesController> self(this);
    if (!co_await acquire())
        co_return;
    QList<KnownWifiDevice> list = self->value();
    list.removeIf([&hostPort](const KnownWifiDevice &saved) { return saved.hostPort == hostPort; });
    co_await self->save(std::move(list));
}

// Called holding the lock; releases it.
QCoro::Task<void> KnownDevicesController::save(QList<KnownWifiDevice> list)
{
    QPointer<KnownDevicesController> self(this);
    QList<SettingsMap> maps;
    for (const KnownWifiDevice &device : list)
        maps.append(SettingsMap { { kHostPort, device.hostPort }, { kLabel, device.label }, { kHwId, device.hwId } });
    try {
        co_await m_settings.setKnownWifiDevices(std::move(maps));
    } catch (...) {
        if (self)
            self->release();
        throw;
    }
    if (!self)
        co_return;
    self->m_storeDamaged = false;
    self->publish(std::move(list));
    self->release();
}

} // namespace tarnwick
