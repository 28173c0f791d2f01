// devices -l, disconnect, version: the commands that need no phone.
#include "fake_adb.h"

#include <QDir>
#include <QFile>

namespace fake {

int devicesCommand(const Invocation &)
{
    const QString raw = home() + QStringLiteral("/devices_output");
    if (QFile::exists(raw)) {
        out(readText(raw));
        return 0;
    }
    QString text = QStringLiteral("List of devices attached\n");
    const QStringList serials
        = QDir(home() + QStringLiteral("/phones")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    int transport = 1;
    for (const QString &serial : serials) {
        if (!phoneListed(serial))
            continue;
        const QString state = phoneState(serial);
        QString line = serial.leftJustified(22) + QLatin1Char(' ') + state;
        if (!serial.contains(QLatin1Char(':')))
            line += QStringLiteral(" usb:1-%1").arg(transport);
        // A phone that went offline is still described as when it was attached.
        const bool described = state == QLatin1String("device")
            || (state == QLatin1String("offline") && QFile::exists(phoneDir(serial) + QStringLiteral("/model")));
        if (described) {
            const QString model = readText(phoneDir(serial) + QStringLiteral("/model"), serial).trimmed();
            line += QStringLiteral(" product:fake_%1 model:%1 device:fake").arg(model);
        }
        line += QStringLiteral(" transport_id:%1").arg(transport++);
        text += line + QLatin1Char('\n');
    }
    out(text + QLatin1Char('\n'));
    return 0;
}

int disconnectCommand(const Invocation &invocation)
{
    const QString target = invocation.arguments.value(1);
    if (!phoneListed(target)) {
        err(QStringLiteral("error: no such device '%1'\n").arg(target));
        return 1;
    }
    QFile marker(phoneDir(target) + QStringLiteral("/disconnected"));
    marker.open(QIODevice::WriteOnly);
    out(QStringLiteral("disconnected %1\n").arg(target));
    return 0;
}

int versionCommand(const Invocation &)
{
    out(QStringLiteral("Android Debug Bridge version 1.0.41\nVersion 29.0.6-fake\n"));
    return 0;
}

} // namespace fake
