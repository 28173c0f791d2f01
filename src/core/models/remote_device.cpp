#include "core/models/remote_device.h"

namespace tarnwick {

QString remoteKindName(RemoteKind kind)
{
    return kind == RemoteKind::adb ? QStringLiteral("adb") : QStringLiteral("wifi");
}

bool isWifiSerial(const QString &serial)
{
    if (serial.contains(QLatin1Char(':')))
        return true;
    // mDNS service types adb connects through; a trailing dot is the
    // fully qualified form some resolvers print.
    QStringView name(serial);
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name.endsWith(QLatin1String("._adb-tls-connect._tcp")) || name.endsWith(QLatin1String("._adb._tcp"));
}

bool RemoteDevice::overWifi() const
{
    return kind == RemoteKind::wifi || (serial && isWifiSerial(*serial));
}

QString RemoteDevice::shortName() const
{
    const qsizetype cut = label.indexOf(QStringLiteral(" · "));
    return cut < 0 ? label : label.left(cut);
}

bool RemoteDevice::operator==(const RemoteDevice &other) const
{
    return id == other.id && serial == other.serial && label == other.label && kind == other.kind
        && authorized == other.authorized;
}

size_t qHash(const RemoteDevice &device, size_t seed) noexcept
{
    return qHashMulti(seed, device.id, device.serial.value_or(QString()), device.serial.has_value(), device.label,
        static_cast<int>(device.kind), device.authorized);
}

QString describe(const RemoteDevice &device)
{
    return QStringLiteral("RemoteDevice(%1, %2, %3, authorized: %4, serial: %5, appInstalled: %6)")
        .arg(device.id, device.label, remoteKindName(device.kind),
            device.authorized ? QStringLiteral("true") : QStringLiteral("false"),
            device.serial.value_or(QStringLiteral("none")),
            device.appInstalled ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace tarnwick
