#pragma once

#include "core/models/remote_device.h"
#include "core/state/container.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace tarnwick {

class AdbServiceProvider;
class DevicesController;
class KnownDevicesController;
class MessageBar;
class SelectedDeviceProvider;

// Switching a USB phone to adb over Wi-Fi from the main window: the button for
// the selected phone, and the offer posted when a USB phone without the
// companion app is newly plugged in.
class MakeWirelessController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(bool canMakeWireless READ canMakeWireless NOTIFY changed)
public:
    MakeWirelessController(DevicesController &devices, SelectedDeviceProvider &selected, AdbServiceProvider &adb,
        KnownDevicesController &known, MessageBar &messages);
    static std::unique_ptr<MakeWirelessController> create(state::Container &container);

    bool canMakeWireless() const;
    Q_INVOKABLE void makeWirelessSelected();
    QCoro::Task<void> makeWireless(RemoteDevice device);

signals:
    void changed();

private:
    void offerForNewPhones();

    DevicesController &m_devices;
    SelectedDeviceProvider &m_selected;
    AdbServiceProvider &m_adb;
    KnownDevicesController &m_known;
    MessageBar &m_messages;
    // ids of the list the previous value carried; none before the first value
    std::optional<QStringList> m_previousIds;
    QList<quint64> m_offerIds;
};

} // namespace tarnwick
