#pragma once

#include "core/errors/errors.h"
#include "data/adb/adb_parser.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace tarnwick {

class AdbServiceProvider;
class DevicesController;
class KnownDevicesController;
class WirelessConnectionController;
struct KnownWifiDevice;

// The devices page's state: the adb devices connected now (loaded straight
// from adb, not from the merged device list), the saved Wi-Fi devices not
// connected, a busy flag for the one action that may run, and a message line.
// Lives as long as the page; an action still running when the page closes
// finishes its adb command but updates nothing here.
class DevicesScreenController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // [{serial, model, state, authorized, wifi, subtitle}]
    Q_PROPERTY(QVariantList connected READ connectedForQml NOTIFY changed)
    // [{hostPort, label, hwId}] of the saved devices not connected now.
    Q_PROPERTY(QVariantList saved READ savedForQml NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool companionConnected READ companionConnected NOTIFY changed)
    Q_PROPERTY(QString companionHost READ companionHost NOTIFY changed)
public:
    explicit DevicesScreenController(QObject *parent = nullptr);
    DevicesScreenController(AdbServiceProvider &adb, KnownDevicesController &known,
        WirelessConnectionController &wireless, DevicesController &devices, QObject *parent = nullptr);

    static QString unreachableText();
    // What the user reads for a failed action: the unreachable advice for a
    // phone that could not be reached, else the error without its type prefix.
    static QString friendly(const std::exception_ptr &error);
    static QString subtitleFor(const adb::AdbDevice &device);

    const QList<adb::AdbDevice> &connected() const { return m_connected; }
    QList<KnownWifiDevice> saved() const;
    QVariantList connectedForQml() const;
    QVariantList savedForQml() const;
    bool busy() const { return m_busy; }
    QString message() const { return m_message.value_or(QString()); }
    bool companionConnected() const;
    QString companionHost() const;

    QCoro::Task<void> load();
    QCoro::Task<void> switchToWifi(adb::AdbDevice device);
    QCoro::Task<void> disconnectAdb(adb::AdbDevice device);
    QCoro::Task<void> reconnect(KnownWifiDevice device);
    QCoro::Task<void> forget(KnownWifiDevice device);

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void switchToWifiSerial(const QString &serial);
    Q_INVOKABLE void disconnectSerial(const QString &serial);
    Q_INVOKABLE void reconnectSaved(const QString &hostPort);
    Q_INVOKABLE void forgetSaved(const QString &hostPort);
    Q_INVOKABLE void disconnectCompanion();

    void classBegin() override { }
    void componentComplete() override;

signals:
    void changed();

private:
    void attach(AdbServiceProvider &adb, KnownDevicesController &known, WirelessConnectionController &wireless,
        DevicesController &devices);
    // The action wrapper: busy, status text, friendly failure, then reload.
    QCoro::Task<void> run(QString status, std::function<QCoro::Task<void>()> action);
    std::optional<adb::AdbDevice> connectedBySerial(const QString &serial) const;
    std::optional<KnownWifiDevice> savedByHostPort(const QString &hostPort) const;

    AdbServiceProvider *m_adb = nullptr;
    KnownDevicesController *m_known = nullptr;
    WirelessConnectionController *m_wireless = nullptr;
    DevicesController *m_devices = nullptr;
    QList<adb::AdbDevice> m_connected;
    bool m_busy = false;
    // Counts forgets: a listing read before one must not save the forgotten phone again.
    int m_forgets = 0;
    std::optional<QString> m_message;
};

} // namespace tarnwick
