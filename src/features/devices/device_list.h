#pragma once

// The device list and the chosen device.

#include "core/models/remote_device.h"
#include "core/state/async_holder.h"
#include "core/state/container.h"
#include "core/state/tick_holder.h"
#include "data/adb/process_runner.h"

#include <QElapsedTimer>
#include <QHash>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>

namespace tarnwick {

class AdbServiceProvider;
class WirelessConnectionController;

// Counts every 3 seconds for the life of the application; watching it makes
// the watcher rebuild at that pace.
class DeviceTickProvider : public state::TickHolder {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 3000;
    DeviceTickProvider()
        : TickHolder(kIntervalMs)
    {
    }
    static std::unique_ptr<DeviceTickProvider> create(state::Container &)
    {
        return std::make_unique<DeviceTickProvider>();
    }
};

} // namespace tarnwick

// A rebuilt device list counts as new when any field differs, the companion-app
// flag included, so screens see that flag change; the selected device compares
// by RemoteDevice's own equality and is not republished for it.
template <> struct tarnwick::state::HolderEquality<QList<tarnwick::RemoteDevice>> {
    bool operator()(const QList<tarnwick::RemoteDevice> &a, const QList<tarnwick::RemoteDevice> &b) const
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!(a[i] == b[i]) || a[i].appInstalled != b[i].appInstalled)
                return false;
        }
        return true;
    }
};

namespace tarnwick {

// devicesProvider: adb devices grouped by hardware id, plus the companion entry.
class DevicesController : public state::AsyncHolder<QList<RemoteDevice>> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(QVariantList devices READ devicesForQml NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasList READ hasList NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool adbMissing READ adbMissing NOTIFY changed)
public:
    DevicesController(DeviceTickProvider &tick, AdbServiceProvider &adb, WirelessConnectionController &wireless);
    static std::unique_ptr<DevicesController> create(state::Container &container);

    // The list currently offered (the last good one while building or after a failure).
    QList<RemoteDevice> devices() const { return value().data.value_or(QList<RemoteDevice> {}); }

    QVariantList devicesForQml() const;
    bool loading() const { return value().loading; }
    bool hasList() const { return value().data.has_value(); }
    QString error() const { return value().error; }
    std::exception_ptr failure() const { return value().failure; }
    bool adbMissing() const { return m_lastFailureWasAdbMissing && value().hasError(); }

    // Starts a new build at once; the current list stays offered meanwhile.
    Q_INVOKABLE void refresh() { rebuild(); }

    // A network phone that adb reports offline is left out of the list but not
    // disconnected: adb brings it back by itself after a short drop. Once it has
    // been offline this long, it is sought once by its hardware id.
    static constexpr std::chrono::milliseconds kOfflineGrace { 30000 };
    void setOfflineGrace(std::chrono::milliseconds grace) { m_offlineGrace = grace; }

protected:
    QCoro::Task<QList<RemoteDevice>> build() override;

private:
    AdbServiceProvider &m_adb;
    WirelessConnectionController &m_wireless;
    // serial -> hardware id (or the serial when none was reported)
    QHash<QString, QString> m_hardwareIds;
    // hardware id (or serial) -> the name the phone gives itself
    QHash<QString, QString> m_names;
    // serial of a group's first member -> companion app installed
    QHash<QString, bool> m_appInstalledBySerial;
    struct OfflineSerial {
        QElapsedTimer since;
        bool sought = false;
    };
    QHash<QString, OfflineSerial> m_offline;
    std::chrono::milliseconds m_offlineGrace = kOfflineGrace;
    bool m_lastFailureWasAdbMissing = false;
    std::shared_ptr<CancelToken> m_buildCanceller;
    bool m_companionConnected = false;
    QString m_companionHost;
};

// selectedDeviceIdProvider: the id the user chose, or none. Not persisted.
class SelectedDeviceId : public state::ValueHolder<std::optional<QString>> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(QString id READ idText NOTIFY changed)
public:
    static std::unique_ptr<SelectedDeviceId> create(state::Container &) { return std::make_unique<SelectedDeviceId>(); }
    QString idText() const { return value().value_or(QString()); }
    void set(std::optional<QString> id) { publish(std::move(id)); }
    Q_INVOKABLE void choose(const QString &id) { set(id.isEmpty() ? std::nullopt : std::optional<QString>(id)); }
};

// selectedDeviceProvider: the chosen entry if authorized, else the first authorized one.
class SelectedDeviceProvider : public state::ValueHolder<std::optional<RemoteDevice>> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(QVariantMap device READ deviceForQml NOTIFY changed)
public:
    SelectedDeviceProvider(DevicesController &devices, SelectedDeviceId &chosen);
    static std::unique_ptr<SelectedDeviceProvider> create(state::Container &container);

    static std::optional<RemoteDevice> choose(const QList<RemoteDevice> &devices, const std::optional<QString> &id);

    bool present() const { return value().has_value(); }
    QVariantMap deviceForQml() const;

private:
    void recompute();
    DevicesController &m_devices;
    SelectedDeviceId &m_chosen;
};

QVariantMap toVariantMap(const RemoteDevice &device);

} // namespace tarnwick
