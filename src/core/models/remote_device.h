#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <optional>

namespace tarnwick {

enum class RemoteKind { adb, wifi };

// Whether an adb serial names a network connection: "{ip}:{port}", or the
// service name of a phone that adb found by mDNS
// ("adb-<serial>-<id>._adb-tls-connect._tcp"). Every other serial is USB.
bool isWifiSerial(const QString &serial);

QString remoteKindName(RemoteKind kind);

// One entry of the device list. Equality and hash deliberately leave out
// appInstalled, so a change of only that flag does not count as a new device.
struct RemoteDevice {
    QString id;
    QString label;
    RemoteKind kind = RemoteKind::adb;
    bool authorized = false;
    std::optional<QString> serial;
    bool appInstalled = false;

    bool overWifi() const;
    // The part of the label before the first " · ".
    QString shortName() const;

    bool operator==(const RemoteDevice &other) const;
};

size_t qHash(const RemoteDevice &device, size_t seed = 0) noexcept;
QString describe(const RemoteDevice &device);

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::RemoteDevice)
