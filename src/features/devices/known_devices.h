#pragma once

// The saved Wi-Fi devices: what the user can reconnect with one action even
// after a phone's address changed.

#include "core/state/container.h"
#include "core/state/holder.h"
#include "data/settings/settings_service.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace tarnwick {

struct KnownWifiDevice {
    QString hostPort; // "{ip}:{port}"
    QString label;
    QString hwId; // "" when none was obtained

    bool operator==(const KnownWifiDevice &) const = default;
};

// knownDevicesProvider: the saved devices in the order they were saved, the
// most recently remembered last. No two share a hostPort or a non-empty hwId.
// Every change is written to the settings store before it is published; a
// failed write leaves the list as it was and reaches the caller.
class KnownDevicesController : public state::ValueHolder<QList<KnownWifiDevice>> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    // Each element is a map with "hostPort", "label" and "hwId".
    Q_PROPERTY(QVariantList devices READ devicesForQml NOTIFY changed)
public:
    explicit KnownDevicesController(SettingsService &settings);
    static std::unique_ptr<KnownDevicesController> create(state::Container &container);

    // The list made from the stored maps; later entries replace earlier ones
    // with the same hostPort or non-empty hwId.
    static QList<KnownWifiDevice> fromStored(const QList<SettingsMap> &stored);
    // The list after remembering `device` (appended last, replacing clashes).
    static QList<KnownWifiDevice> remembered(QList<KnownWifiDevice> list, const KnownWifiDevice &device);

    const QList<KnownWifiDevice> &devices() const { return value(); }
    QVariantList devicesForQml() const;

    QCoro::Task<void> remember(QString hostPort, QString label, QString hwId);
    // A device found connected, not one the user acted on: as remember, but
    // while the stored list is damaged only the list in memory changes, so
    // the stored text stays for the user to recover until they change the list.
    QCoro::Task<void> rememberFound(QString hostPort, QString label, QString hwId);
    QCoro::Task<void> forget(QString hostPort);

signals:
    void saveFinished();

private:
    // Waits for any save in progress, so each change starts from the list the
    // previous one published and none is lost.
    QCoro::Task<bool> acquire();
    void release();
    QCoro::Task<void> save(QList<KnownWifiDevice> list);
    QCoro::Task<void> add(KnownWifiDevice device, bool userChange);

    SettingsService &m_settings;
    bool m_saving = false;
    bool m_storeDamaged = false;
};

} // namespace tarnwick
