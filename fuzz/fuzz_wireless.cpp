// The phone's `ip -f inet addr show wlan0` and `ip route` output, and what
// `adb mdns services` lists from the network.
#include "data/adb/wireless_parser.h"
#include "fuzz_target.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const std::optional<QString> &address : { adb::parseWlanAddress(output), adb::parseRouteSource(output) }) {
        if (!address)
            continue;
        // What is handed on is one word of the output, never more.
        FUZZ_CHECK(!address->isEmpty());
        FUZZ_CHECK(output.contains(*address));
        FUZZ_CHECK(!address->contains(QLatin1Char('\n')) && !address->contains(QLatin1Char(' ')));
    }
    for (const adb::MdnsService &service : adb::parseMdnsServices(output)) {
        FUZZ_CHECK(!service.instance.isEmpty() && service.type.startsWith(QLatin1Char('_')));
        FUZZ_CHECK(!service.type.endsWith(QLatin1Char('.')) && service.hostPort.contains(QLatin1Char(':')));
        for (const QString &field : { service.instance, service.type, service.hostPort })
            FUZZ_CHECK(!field.contains(QLatin1Char('\t')) && !field.contains(QLatin1Char('\n')));
    }
    return 0;
}
