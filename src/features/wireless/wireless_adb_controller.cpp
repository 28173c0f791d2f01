#include "features/wireless/wireless_adb_controller.h"

#include "core/errors/errors.h"
#include "core/models/remote_device.h"
#include "core/state/container.h"
#include "data/adb/adb_service.h"
#include "features/devices/device_list.h"
#include "features/devices/known_devices.h"
#include "features/shell/message_bar.h"
#include "features/shell/platform_tools_controller.h"
#include "features/shell/shell_providers.h"

#include <QCoroTimer>
#include <QPointer>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QVariantMap>
#include <algorithm>

namespace tarnwick {

namespace {

using namespace std::chrono_literals;

// How long a freshly paired phone gets to announce where it takes connections.
constexpr auto kConnectServiceWait = 10s;
constexpr auto kConnectServicePoll = 500ms;

const QString kQrWaiting = QStringLiteral("Waiting for the phone to scan the code… It stays valid for 2 minutes.");
const QString kQrTimedOut = QStringLiteral("No phone paired within 2 minutes. Show a new code to try again.");

QString randomText(int length)
{
    static const QLatin1String alphabet("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size()))));
    return text;
}

QCoro::Task<QString> goWirelessText(std::shared_ptr<AdbService> adb, QString serial, AdbService::StepListener onStep)
{
    const QString address = co_await adb->goWireless(serial, std::move(onStep));
    co_return QStringLiteral("Connected wirelessly at ") + address;
}

} // namespace

WirelessAdbController::WirelessAdbController(QObject *parent)
    : QObject(parent)
{
}

WirelessAdbController::WirelessAdbController(AdbServiceProvider &adb, SelectedDeviceProvider &selected,
    DevicesController &devices, KnownDevicesController &known, PlatformToolsController *tools, MessageBar *messages,
    QObject *parent)
    : QObject(parent)
    , m_adbProvider(&adb)
    , m_selected(&selected)
    , m_devices(&devices)
    , m_known(&known)
    , m_tools(tools)
    , m_messages(messages)
{
}

bool WirelessAdbController::isUsbDevice(const std::optional<RemoteDevice> &device)
{
    return device && device->kind == RemoteKind::adb && device->serial && !device->overWifi();
}

QString WirelessAdbController::qrPayloadFor(const QString &serviceName, const QString &password)
{
    return QStringLiteral("WIFI:T:ADB;S:%1;P:%2;;").arg(serviceName, password);
}

bool WirelessAdbController::isPairingCode(const QString &code)
{
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    return sixDigits.match(code).hasMatch();
}

QString WirelessAdbController::shownAnswer(QString answer)
{
    static const QRegularExpression guid(QStringLiteral("\\s*\\[guid=[^\\]]*\\]"));
    return answer.remove(guid);
}

QString WirelessAdbController::hardwareIdOf(const QString &instance)
{
    const QLatin1String prefix("adb-");
    const qsizetype suffix = instance.lastIndexOf(QLatin1Char('-'));
    if (!instance.startsWith(prefix) || suffix <= prefix.size())
        return {};
    return instance.mid(prefix.size(), suffix - prefix.size());
}

// Made by QML, which gives no constructor arguments: the graph of the engine provides them.
bool WirelessAdbController::attachToEngineGraph()
{
    if (m_adbProvider)
        return true;
    state::Container *graph = state::Container::attachedTo(qmlEngine(this));
    if (!graph)
        return false;
    m_adbProvider = &graph->get<AdbServiceProvider>();
    m_selected = &graph->get<SelectedDeviceProvider>();
    m_devices = &graph->get<DevicesController>();
    m_known = &graph->get<KnownDevicesController>();
    m_tools = &graph->get<PlatformToolsController>();
    m_messages = &graph->get<MessageBar>();
    return true;
}

std::shared_ptr<AdbService> WirelessAdbController::adb()
{
    return m_adbProvider->value();
}

void WirelessAdbController::componentComplete()
{
    start();
}

void WirelessAdbController::start()
{
    if (m_started || !attachToEngineGraph())
        return;
    m_started = true;
    connect(m_selected, &state::HolderBase::changed, this, &WirelessAdbController::selectionChanged);
    // Another adb (the platform-tools download, a new path) may know mDNS where
    // the old one did not: ask again. A running watch follows the new adb by itself.
    connect(m_adbProvider, &state::HolderBase::changed, this, [this] {
        if (m_mdnsState == QLatin1String("available") || m_mdnsState == QLatin1String("checking"))
            return;
        m_mdnsState = QStringLiteral("checking");
        emit mdnsChanged();
        watch();
    });
    // A phone connected here may reach the list only with a later round of
    // `adb devices` (one already running is shared): save on every change too.
    connect(m_devices, &state::HolderBase::changed, this, [this] {
        saveConnectedWifiDevices();
        if (!m_ready.isEmpty())
            emit mdnsChanged(); // a phone listed now may name an announced one
    });
    connect(m_known, &state::HolderBase::changed, this, [this] {
        if (!m_ready.isEmpty())
            emit mdnsChanged();
    });
    if (m_tools)
        connect(m_tools, &PlatformToolsController::changed, this, &WirelessAdbController::platformToolsChanged);
    emit selectionChanged();
    emit platformToolsChanged();
    watch();
    saveConnectedWifiDevices();
}

bool WirelessAdbController::installingPlatformTools() const
{
    return m_tools && m_tools->installing();
}

namespace {

QCoro::Task<void> installThenRefresh(PlatformToolsController &tools, MessageBar &messages, DevicesController &devices)
{
    co_await tools.installWithMessages(messages);
    // The new path rebuilds the list already; a reinstall to the same path does not.
    devices.refresh();
}

} // namespace

void WirelessAdbController::installPlatformTools()
{
    if (!m_tools || !m_messages || !m_devices)
        return;
    installThenRefresh(*m_tools, *m_messages, *m_devices);
}

bool WirelessAdbController::usbSelected() const
{
    return m_started && isUsbDevice(m_selected->value());
}

QString WirelessAdbController::makeWirelessText() const
{
    if (!usbSelected())
        return QStringLiteral("Select a USB device first");
    return QStringLiteral("Make \"%1\" wireless").arg(m_selected->value()->label);
}

QString WirelessAdbController::mdnsMessage() const
{
    if (m_mdnsState == QLatin1String("missing"))
        return QStringLiteral("This adb cannot look for phones on the network, which pairing by QR code needs "
                              "(platform-tools 30 or later). Download the current platform-tools in Settings, or pair "
                              "with a code above.\nadb said: %1")
            .arg(m_mdnsAnswer);
    if (m_mdnsState == QLatin1String("unavailable"))
        return QStringLiteral("adb cannot look for phones on the network right now, so pairing by QR code is not "
                              "available. Pair with a code above.\nadb said: %1")
            .arg(m_mdnsAnswer);
    return {};
}

// The instance name is adb's internal key: the phone is named by the model a
// listed device (the same phone on USB, say) or a saved one gives for its
// hardware id.
QString WirelessAdbController::phoneName(const adb::MdnsService &service) const
{
    const QString id = hardwareIdOf(service.instance);
    if (!id.isEmpty() && m_devices) {
        for (const RemoteDevice &device : m_devices->devices()) {
            if (device.id == QStringLiteral("adb:") + id && !device.shortName().isEmpty())
                return device.shortName();
        }
    }
    if (m_known) {
        for (const KnownWifiDevice &device : m_known->devices()) {
            if (device.label.isEmpty())
                continue;
            if ((!id.isEmpty() && device.hwId == id) || device.hostPort == service.hostPort)
                return device.label;
        }
    }
    return QStringLiteral("Android phone");
}

QVariantList WirelessAdbController::readyDevicesForQml() const
{
    QVariantList list;
    for (const adb::MdnsService &service : m_ready)
        list.append(QVariantMap {
            { QStringLiteral("name"), phoneName(service) }, { QStringLiteral("hostPort"), service.hostPort } });
    return list;
}

QString WirelessAdbController::qrPayload() const
{
    return m_qrActive ? qrPayloadFor(m_qrName, m_qrPassword) : QString();
}

// ---- the operation wrapper

bool WirelessAdbController::begin(const QString &place, const QString &step)
{
    if (m_busy || !attachToEngineGraph())
        return false;
    m_busy = true;
    m_step = step;
    m_result.clear();
    m_hasResult = false;
    m_resultPlace = place;
    m_resultIsError = false;
    emit changed();
    return true;
}

void WirelessAdbController::setStep(const QString &step)
{
    if (step == m_step)
        return;
    m_step = step;
    emit changed();
}

QCoro::Task<void> WirelessAdbController::finish(QCoro::Task<QString> operation)
{
    QPointer<WirelessAdbController> self(this);
    QString text;
    bool succeeded = false;
    try {
        text = shownAnswer(co_await std::move(operation));
        succeeded = true;
    } catch (...) {
        text = errorText(std::current_exception(), ErrorTextForm::messageOnly);
    }
    if (!self)
        co_return;
    if (succeeded)
        m_devices->refresh();
    m_busy = false;
    m_step.clear();
    m_result = text;
    m_hasResult = true;
    m_resultIsError = !succeeded;
    emit changed();
    if (succeeded)
        saveConnectedWifiDevices();
}

void WirelessAdbController::makeWireless()
{
    if (!usbSelected())
        return;
    const QString serial = m_selected->value()->serial.value_or(QString());
    if (!begin(QStringLiteral("makeWireless")))
        return;
    QPointer<WirelessAdbController> self(this);
    finish(goWirelessText(adb(), serial, [self](const QString &step) {
        if (self)
            self->setStep(step);
    }));
}

namespace {

QCoro::Task<QString> connectText(std::shared_ptr<AdbService> adb, QString hostPort)
{
    co_return co_await adb->connect(hostPort);
}

} // namespace

void WirelessAdbController::connectTo(const QString &address)
{
    const QString hostPort = address.trimmed();
    if (begin(QStringLiteral("connect"), QStringLiteral("Connecting to %1…").arg(hostPort)))
        finish(connectText(adb(), hostPort));
}

void WirelessAdbController::pair(const QString &address, const QString &code)
{
    if (m_busy)
        return;
    const QString pairingCode = code.trimmed();
    if (!isPairingCode(pairingCode)) {
        m_result = QStringLiteral("The pairing code is the 6 digits the phone shows under \"Pair device with pairing "
                                  "code\"; \"%1\" is not.")
                       .arg(pairingCode);
        m_hasResult = true;
        m_resultPlace = QStringLiteral("pair");
        m_resultIsError = true;
        emit changed();
        return;
    }
    const QString hostPort = address.trimmed();
    if (begin(QStringLiteral("pair"), QStringLiteral("Pairing with %1…").arg(hostPort)))
        finish(adb()->pair(hostPort, pairingCode));
}

void WirelessAdbController::connectReady(const QString &hostPort)
{
    const QString trimmed = hostPort.trimmed();
    if (begin(QStringLiteral("ready"), QStringLiteral("Connecting to %1…").arg(trimmed)))
        finish(connectText(adb(), trimmed));
}

// ---- pairing by QR code

void WirelessAdbController::setQr(bool active, const QString &status)
{
    m_qrActive = active;
    m_qrStatus = status;
    if (!active) {
        m_qrName.clear();
        m_qrPassword.clear();
    }
    emit qrChanged();
}

void WirelessAdbController::showQrCode()
{
    if (m_mdnsState != QLatin1String("available") || m_qrPairing)
        return;
    m_qrName = QStringLiteral("tarnwick-") + randomText(10);
    m_qrPassword = randomText(12);
    m_qrDeadline = QDeadlineTimer(m_qrTimeout);
    setQr(true, kQrWaiting);
}

void WirelessAdbController::cancelQrCode()
{
    if (!m_qrPairing)
        setQr(false, QString());
}

QCoro::Task<QString> WirelessAdbController::pairFromQr(adb::MdnsService pairing, QString password)
{
    QPointer<WirelessAdbController> self(this);
    const std::shared_ptr<AdbService> service = adb();
    QList<adb::MdnsService> services = m_announced;
    QString text;
    QString connectedAt;
    try {
        text = co_await service->pair(pairing.hostPort, password);
        if (self)
            setStep(QStringLiteral("Paired. Waiting for %1 to offer a connection…").arg(pairing.host()));

        // The phone announces where it takes connections under the same address.
        const QDeadlineTimer deadline(kConnectServiceWait);
        std::optional<adb::MdnsService> target;
        while (true) {
            for (const adb::MdnsService &announced : std::as_const(services)) {
                if (announced.type == QLatin1String(adb::kConnectServiceType) && announced.host() == pairing.host())
                    target = announced;
            }
            if (target || deadline.hasExpired())
                break;
            co_await QCoro::sleepFor(kConnectServicePoll);
            try {
                services = co_await service->mdnsServices();
            } catch (const AdbException &) {
                services.clear();
            }
        }
        if (target) {
            if (self)
                setStep(QStringLiteral("Paired. Connecting to %1…").arg(target->hostPort));
            text += QLatin1Char('\n') + co_await service->connect(target->hostPort);
            connectedAt = target->hostPort;
        } else {
            text += QStringLiteral("\nThe phone did not offer a connection address. Use Manual connect with the IP "
                                   "address & Port shown under Wireless debugging.");
        }
    } catch (...) {
        if (self) {
            m_qrPairing = false;
            setQr(false,
                text.isEmpty() ? QStringLiteral("Pairing failed. Show a new code to try again.")
                               : QStringLiteral("Paired, but the connection failed."));
        }
        throw;
    }
    if (self) {
        m_qrPairing = false;
        setQr(false,
            connectedAt.isEmpty() ? QStringLiteral("Paired.")
                                  : QStringLiteral("Paired and connected to %1.").arg(connectedAt));
    }
    co_return text;
}

// ---- the watch of announced phones

QCoro::Task<void> WirelessAdbController::watch()
{
    QPointer<WirelessAdbController> self(this);
    std::shared_ptr<AdbService> service = adb();
    AdbService::MdnsCheck check;
    try {
        check = co_await service->mdnsCheck();
    } catch (...) {
        check = { adb::MdnsSupport::unavailable, errorText(std::current_exception(), ErrorTextForm::messageOnly) };
    }
    if (!self)
        co_return;
    m_mdnsAnswer = check.answer;
    m_mdnsState = check.support == adb::MdnsSupport::available ? QStringLiteral("available")
        : check.support == adb::MdnsSupport::missing           ? QStringLiteral("missing")
                                                               : QStringLiteral("unavailable");
    emit mdnsChanged();
    if (check.support != adb::MdnsSupport::available)
        co_return;

    while (self) {
        service = self->adb();
        QList<adb::MdnsService> services;
        QStringList serials;
        bool listed = true;
        try {
            services = co_await service->mdnsServices();
            const QList<AdbDevice> devices = co_await service->devices();
            for (const AdbDevice &device : devices)
                serials.append(device.serial);
        } catch (...) {
            listed = false;
        }
        if (!self)
            co_return;
        if (listed)
            takeServices(services, serials);
        if (m_qrActive && !m_qrPairing && m_qrDeadline.hasExpired())
            setQr(false, kQrTimedOut);
        co_await QCoro::sleepFor(m_watchInterval);
    }
}

void WirelessAdbController::takeServices(const QList<adb::MdnsService> &services, const QStringList &connectedSerials)
{
    m_announced = services;
    QList<adb::MdnsService> ready;
    for (const adb::MdnsService &service : services) {
        if (service.type != QLatin1String(adb::kConnectServiceType))
            continue;
        // adb names a phone it reached through mDNS after the service instance.
        const bool connected
            = std::any_of(connectedSerials.cbegin(), connectedSerials.cend(), [&](const QString &serial) {
                  return serial == service.hostPort || serial.startsWith(service.instance + QLatin1Char('.'));
              });
        if (!connected)
            ready.append(service);
    }
    if (ready != m_ready) {
        m_ready = ready;
        emit mdnsChanged();
    }

    if (!m_qrActive || m_qrPairing || m_busy)
        return;
    for (const adb::MdnsService &service : services) {
        if (service.type == QLatin1String(adb::kPairingServiceType) && service.instance == m_qrName) {
            m_qrPairing = true;
            m_qrStatus = QStringLiteral("Pairing with %1…").arg(service.host());
            emit qrChanged();
            begin(QStringLiteral("qr"), m_qrStatus);
            finish(pairFromQr(service, m_qrPassword));
            return;
        }
    }
}

// ---- saving connected Wi-Fi phones

QCoro::Task<void> WirelessAdbController::saveConnectedWifiDevices()
{
    QPointer<WirelessAdbController> self(this);
    const std::shared_ptr<AdbService> service = adb();
    KnownDevicesController &known = *m_known;
    try {
        const QList<AdbDevice> devices = co_await service->devices();
        for (const AdbDevice &device : devices) {
            if (!device.authorized || !isWifiSerial(device.serial))
                continue;
            const std::optional<QString> hardwareId = co_await service->hardwareId(device.serial);
            if (!self)
                co_return;
            co_await known.remember(device.serial, device.model, hardwareId.value_or(QString()));
            if (!self)
                co_return;
        }
    } catch (...) {
        // Saving is a convenience; the devices screen saves them on its next load too.
    }
}

} // namespace tarnwick
