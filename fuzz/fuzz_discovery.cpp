// One UDP announcement of the companion app.
#include "data/wireless/discovery.h"
#include "fuzz_target.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString sender = QStringLiteral("127.0.0.1");
    const std::optional<DiscoveredDevice> device = DiscoveryListener::parseAnnouncement(datagram, sender);
    if (device) {
        FUZZ_CHECK(DiscoveryListener::parseAnnouncement(datagram, sender).has_value());
        FUZZ_CHECK(!device->name.isEmpty() && device->name.size() <= DiscoveryListener::kMaxNameLength);
    }
    return 0;
}
