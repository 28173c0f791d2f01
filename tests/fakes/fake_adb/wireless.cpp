// tcpip, connect, pair and the phone-side `ip`: wireless debugging. A phone
// reached over the network is a phone folder named "{host}:{port}"; while it
// holds the "disconnected" marker it is reachable but not attached, and
// `connect` attaches it.
#include "fake_adb.h"

#include <QDir>
#include <QFile>

namespace fake {

int tcpipCommand(const Invocation &invocation)
{
    const QString port = invocation.arguments.value(1);
    bool number = false;
    port.toUShort(&number);
    if (!number) {
        err(QStringLiteral("adb: usage: tcpip PORT\n"));
        return 1;
    }
    out(QStringLiteral("restarting in TCP mode port: %1\n").arg(port));
    return 0;
}

int connectCommand(const Invocation &invocation)
{
    QString target = invocation.arguments.value(1);
    if (target.isEmpty()) {
        err(QStringLiteral("adb: usage: adb connect HOST[:PORT]\n"));
        return 1;
    }
    if (!target.contains(QLatin1Char(':')))
        target += QStringLiteral(":5555");
    if (!QDir(phoneDir(target)).exists()) {
        out(QStringLiteral("failed to connect to '%1': Connection refused\n").arg(target));
        return 1;
    }
    // A phone whose daemon is still restarting refuses the next few attempts.
    const QString refusals = phoneDir(target) + QStringLiteral("/refuse_connects");
    if (const int left = readText(refusals).trimmed().toInt(); left > 0) {
        QFile file(refusals);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray::number(left - 1));
        out(QStringLiteral("failed to connect to '%1': Connection refused\n").arg(target));
        return 1;
    }
    if (phoneListed(target)) {
        out(QStringLiteral("already connected to %1\n").arg(target));
        return 0;
    }
    QFile::remove(phoneDir(target) + QStringLiteral("/disconnected"));
    out(QStringLiteral("connected to %1\n").arg(target));
    return 0;
}

int pairCommand(const Invocation &invocation)
{
    const QString address = invocation.arguments.value(1);
    const QString code = invocation.arguments.value(2);
    const QStringList serials
        = QDir(home() + QStringLiteral("/phones")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &serial : serials) {
        const QStringList pairing
            = readText(phoneDir(serial) + QStringLiteral("/pairing")).simplified().split(QLatin1Char(' '));
        if (pairing.value(0) != address)
            continue;
        if (pairing.value(1) != code) {
            out(QStringLiteral("Failed: Wrong password or connection was dropped.\n"));
            return 1;
        }
        const QString guid = readText(phoneDir(serial) + QStringLiteral("/serialno")).trimmed();
        out(QStringLiteral("Successfully paired to %1 [guid=adb-%2-fake]\n").arg(address, guid));
        return 0;
    }
    out(QStringLiteral("Failed: Unable to start pairing client.\n"));
    return 1;
}

int ipBuiltin(const QString &serial, const QStringList &tokens)
{
    // ip -f inet addr show IFACE
    const qsizetype show = tokens.indexOf(QStringLiteral("show"));
    if (tokens.contains(QStringLiteral("addr")) && show > 0 && show + 1 < tokens.size()) {
        const QString interface = tokens.at(show + 1);
        const QString file = phoneDir(serial) + QStringLiteral("/ip_addr_") + interface;
        if (!QFile::exists(file)) {
            err(QStringLiteral("Device \"%1\" does not exist.\n").arg(interface));
            return 1;
        }
        out(readText(file).toUtf8());
        return 0;
    }
    if (tokens.value(1) == QLatin1String("route")) {
        out(readText(phoneDir(serial) + QStringLiteral("/ip_route")).toUtf8());
        return 0;
    }
    err(QStringLiteral("fake adb: only ip addr show IFACE and ip route are emulated\n"));
    return 1;
}

} // namespace fake
