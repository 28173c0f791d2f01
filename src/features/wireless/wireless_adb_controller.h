#pragma once

#include "data/adb/wireless_parser.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

namespace tarnwick {

class AdbService;
struct RemoteDevice;

class AdbServiceProvider;
class DevicesController;
class KnownDevicesController;
class MessageBar;
class PlatformToolsController;
class SelectedDeviceProvider;

// The state of the Wi-Fi via ADB page: making the selected USB phone
// wireless, connecting by address, pairing by code or by QR code, and the
// phones on the network that are ready to connect. Lives as long as the page;
// an adb command still running when it goes runs to its end, and nothing of
// the page is touched afterwards.
//
// While it lives it watches the phones announced over mDNS (about once a
// second); that watch ends with it.
class WirelessAdbController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // ---- from a USB device
    Q_PROPERTY(bool usbSelected READ usbSelected NOTIFY selectionChanged)
    Q_PROPERTY(QString makeWirelessText READ makeWirelessText NOTIFY selectionChanged)
    // ---- the operation under way and the outcome of the last one
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(QString result READ result NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    // Which control ran it, so the page shows the outcome beside it:
    // "makeWireless", "connect", "pair", "qr" or "ready"
    Q_PROPERTY(QString resultPlace READ resultPlace NOTIFY changed)
    Q_PROPERTY(bool resultIsError READ resultIsError NOTIFY changed)
    // ---- what the network announces
    // "checking", "available", "unavailable" (no mDNS backend) or "missing" (adb too old)
    Q_PROPERTY(QString mdnsState READ mdnsState NOTIFY mdnsChanged)
    Q_PROPERTY(QString mdnsMessage READ mdnsMessage NOTIFY mdnsChanged)
    // [{name, hostPort}]: phones offering a connection that adb is not connected to,
    // named by model where a listed or saved device tells it
    Q_PROPERTY(QVariantList readyDevices READ readyDevicesForQml NOTIFY mdnsChanged)
    // ---- pairing with a QR code
    Q_PROPERTY(bool qrActive READ qrActive NOTIFY qrChanged)
    Q_PROPERTY(QString qrPayload READ qrPayload NOTIFY qrChanged)
    Q_PROPERTY(QString qrStatus READ qrStatus NOTIFY qrChanged)
    // ---- the platform-tools download, for an adb too old to see the network
    Q_PROPERTY(bool installingPlatformTools READ installingPlatformTools NOTIFY platformToolsChanged)
public:
    static constexpr std::chrono::milliseconds kQrTimeout { 120000 };
    static constexpr std::chrono::milliseconds kWatchInterval { 1000 };

    explicit WirelessAdbController(QObject *parent = nullptr);
    WirelessAdbController(AdbServiceProvider &adb, SelectedDeviceProvider &selected, DevicesController &devices,
        KnownDevicesController &known, PlatformToolsController *tools = nullptr, MessageBar *messages = nullptr,
        QObject *parent = nullptr);

    // The selected device counts as a USB device when it is an adb device
    // that is not reached over the network.
    static bool isUsbDevice(const std::optional<RemoteDevice> &device);
    // What the phone's scanner reads: adb's Wi-Fi pairing form.
    static QString qrPayloadFor(const QString &serviceName, const QString &password);
    // A pairing code is the six digits the phone shows.
    static bool isPairingCode(const QString &code);
    // adb's answer as the page shows it: without the "[guid=…]" adb adds.
    static QString shownAnswer(QString answer);
    // The hardware id in an mDNS instance name ("adb-{id}-{suffix}"); "" when it has none.
    static QString hardwareIdOf(const QString &instance);

    bool usbSelected() const;
    QString makeWirelessText() const;
    bool busy() const { return m_busy; }
    QString step() const { return m_step; }
    QString result() const { return m_result; }
    bool hasResult() const { return m_hasResult; }
    QString resultPlace() const { return m_resultPlace; }
    bool resultIsError() const { return m_resultIsError; }
    // The name shown for an announced phone.
    QString phoneName(const adb::MdnsService &service) const;
    QString mdnsState() const { return m_mdnsState; }
    QString mdnsMessage() const;
    QList<adb::MdnsService> readyDevices() const { return m_ready; }
    QVariantList readyDevicesForQml() const;
    bool qrActive() const { return m_qrActive; }
    QString qrPayload() const;
    QString qrServiceName() const { return m_qrName; }
    QString qrPassword() const { return m_qrPassword; }
    QString qrStatus() const { return m_qrStatus; }

    // Each starts one operation unless one is under way; its outcome becomes result.
    Q_INVOKABLE void makeWireless();
    // Downloads platform-tools, told through the message bar, then lists the
    // phones again; it runs on when the page goes.
    Q_INVOKABLE void installPlatformTools();
    bool installingPlatformTools() const;
    Q_INVOKABLE void connectTo(const QString &address);
    Q_INVOKABLE void pair(const QString &address, const QString &code);
    Q_INVOKABLE void connectReady(const QString &hostPort);
    // A fresh service name and password each time; the code stays up to kQrTimeout.
    Q_INVOKABLE void showQrCode();
    Q_INVOKABLE void cancelQrCode();

    // Tests shorten the waits.
    void setQrTimeout(std::chrono::milliseconds timeout) { m_qrTimeout = timeout; }
    void setWatchInterval(std::chrono::milliseconds interval) { m_watchInterval = interval; }
    // Starts the page's work (selection, mDNS watch, saving connected phones).
    void start();

    void classBegin() override { }
    void componentComplete() override;

signals:
    void selectionChanged();
    void changed();
    void mdnsChanged();
    void qrChanged();
    void platformToolsChanged();

private:
    bool attachToEngineGraph();
    std::shared_ptr<AdbService> adb();
    bool begin(const QString &place, const QString &step = {});
    QCoro::Task<void> finish(QCoro::Task<QString> operation);
    void setStep(const QString &step);
    QCoro::Task<void> watch();
    void takeServices(const QList<adb::MdnsService> &services, const QStringList &connectedSerials);
    QCoro::Task<QString> pairFromQr(adb::MdnsService pairing, QString password);
    QCoro::Task<void> saveConnectedWifiDevices();
    void setQr(bool active, const QString &status);

    AdbServiceProvider *m_adbProvider = nullptr;
    SelectedDeviceProvider *m_selected = nullptr;
    DevicesController *m_devices = nullptr;
    KnownDevicesController *m_known = nullptr;
    PlatformToolsController *m_tools = nullptr;
    MessageBar *m_messages = nullptr;
    bool m_started = false;
    bool m_busy = false;
    QString m_step;
    QString m_result;
    bool m_hasResult = false;
    QString m_resultPlace;
    bool m_resultIsError = false;

    QString m_mdnsState = QStringLiteral("checking");
    QString m_mdnsAnswer;
    QList<adb::MdnsService> m_ready;
    QList<adb::MdnsService> m_announced;

    bool m_qrActive = false;
    bool m_qrPairing = false;
    QString m_qrName;
    QString m_qrPassword;
    QString m_qrStatus;
    QDeadlineTimer m_qrDeadline;
    std::chrono::milliseconds m_qrTimeout = kQrTimeout;
    std::chrono::milliseconds m_watchInterval = kWatchInterval;
};

} // namespace tarnwick
