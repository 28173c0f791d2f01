// `mdns check` and `mdns services`: what the client's mDNS browser has seen.
// Nothing is sent over the network; the announcements are the lines of the
// file "mdns_services" in the configuration folder.
#include "fake_adb.h"

namespace fake {

int mdnsCommand(const Invocation &invocation)
{
    const QString sub = invocation.arguments.value(1);
    if (sub == QLatin1String("check")) {
        out(QStringLiteral("mdns daemon version [Openscreen discovery 0.0.0]\n"));
        return 0;
    }
    if (sub == QLatin1String("services")) {
        QString listed = readText(home() + QStringLiteral("/mdns_services"));
        if (!listed.isEmpty() && !listed.endsWith(QLatin1Char('\n')))
            listed += QLatin1Char('\n');
        out(QStringLiteral("List of discovered mdns services\n") + listed);
        return 0;
    }
    err(QStringLiteral("adb: usage: adb mdns check | services\n"));
    return 1;
}

} // namespace fake
