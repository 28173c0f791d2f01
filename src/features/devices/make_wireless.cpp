#include "features/devices/make_wireless.h"

#include "core/errors/errors.h"
#include "data/adb/adb_service.h"
#include "features/devices/device_list.h"
#include "features/devices/known_devices.h"
#include "features/shell/message_bar.h"
#include "features/shell/shell_providers.h"

#include <QPointer>
#include <utility>

namespace tarnwick {

namespace {
constexpr int kOfferMs = 6000;
} // namespace

MakeWirelessController::MakeWirelessController(DevicesController &devices, SelectedDeviceProvider &selected,
    AdbServiceProvider &adb, KnownDevicesController &known, MessageBar &messages)
    : m_devices(devices)
    , m_selected(selected)
    , m_adb(adb)
    , m_known(known)
    , m_messages(messages)
{
    if (m_devices.value().data) {
        QStringList ids;
        for (const RemoteDevice &device : *m_devices.value().data)
            ids << device.id;
        m_previousIds = ids;
    }
    connect(&m_devices, &state::HolderBase::changed, this, [this] {
        offerForNewPhones();
        emit changed();
    });
    connect(&m_selected, &state::HolderBase::changed, this, &MakeWirelessController::changed);
}

std::unique_ptr<MakeWirelessController> MakeWirelessController::create(state::Container &container)
{
    return std::make_unique<MakeWirelessController>(container.get<DevicesController>(),
        container.get<SelectedDeviceProvider>(), container.get<AdbServiceProvider>(),
        container.get<KnownDevicesController>(), container.get<MessageBar>());
}

void MakeWirelessController::offerForNewPhones()
{
    const QList<RemoteDevice> now = m_devices.devices();
    const std::optional<QStringList> previous = m_previousIds;
    QStringList ids;
    for (const RemoteDevice &device : now)
        ids << device.id;
    m_previousIds = m_devices.value().data ? std::optional<QStringList>(ids) : std::nullopt;

    if (now.isEmpty()) {
        // Withdraws offers for phones that went away; other messages stay.
        for (quint64 id : std::exchange(m_offerIds, {}))
            m_messages.remove(id);
        return;
    }
    const QStringList before = previous.value_or(QStringList {});
    for (const RemoteDevice &device : now) {
        if (device.kind != RemoteKind::adb || !device.authorized || device.overWifi() || device.appInstalled
            || before.contains(device.id))
            continue;
        QPointer<MakeWirelessController> self(this);
        MessageBar::Message offer;
        offer.text = QStringLiteral("%1 connected over USB").arg(device.shortName());
        offer.actionLabel = QStringLiteral("Make wireless");
        offer.durationMs = kOfferMs;
        offer.persistent = true;
        offer.action = [self, device] {
            if (self)
                self->makeWireless(device);
        };
        m_offerIds << m_messages.post(std::move(offer));
    }
}

bool MakeWirelessController::canMakeWireless() const
{
    const auto &selected = m_selected.value();
    if (!selected || selected->kind != RemoteKind::adb || !selected->authorized || selected->overWifi())
        return false;
    // The companion-app flag is read from the list: the selection is not
    // republished when only that flag changes.
    for (const RemoteDevice &device : m_devices.devices()) {
        if (device.id == selected->id)
            return !device.appInstalled;
    }
    return !selected->appInstalled;
}

void MakeWirelessController::makeWirelessSelected()
{
    if (const auto &selected = m_selected.value())
        makeWireless(*selected);
}

QCoro::Task<void> MakeWirelessController::makeWireless(RemoteDevice device)
{
    QPointer<MakeWirelessController> self(this);
    const QString name = device.shortName();
    m_messages.post(QStringLiteral("Switching %1 to Wi-Fi…").arg(name));
    const std::shared_ptr<AdbService> adb = m_adb.value();
    KnownDevicesController &known = m_known;
    QString failure;
    ErrorCode failureCode = ErrorCode::unknown;
    try {
        const QString serial = device.serial.value_or(QString());
        const QString address = co_await adb->goWireless(serial);
        const std::optional<QString> hardwareId = co_await adb->hardwareId(address);
        if (!self)
            co_return;
        co_await known.remember(address, name, hardwareId.value_or(QString()));
        if (!self)
            co_return;
        m_devices.refresh();
        m_messages.post(QStringLiteral("%1 is now wireless — you can unplug the cable.").arg(name));
    } catch (...) {
        failure = errorText(std::current_exception(), ErrorTextForm::messageOnly);
        failureCode = errorCode(std::current_exception());
    }
    if (!self || failure.isEmpty())
        co_return;
    // Only a missing Wi-Fi address means Wi-Fi is off; "tcpip failed" and
    // connect answers say something else and are shown as they are.
    if (failureCode == ErrorCode::noWifiAddress)
        m_messages.post(QStringLiteral("Turn on Wi-Fi on %1 first, then tap \"Make wireless\" again.").arg(name));
    else
        m_messages.post(QStringLiteral("Could not switch %1 to Wi-Fi: %2").arg(name, failure));
}

} // namespace tarnwick
