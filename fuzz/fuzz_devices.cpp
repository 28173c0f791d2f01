// `adb devices -l` output.
#include "data/adb/adb_parser.h"
#include "fuzz_target.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<adb::AdbDevice> devices = adb::parseDevices(output);
    FUZZ_CHECK(devices.size() <= adb::splitLines(output).size());
    for (const adb::AdbDevice &device : devices) {
        FUZZ_CHECK(!device.serial.isEmpty());
        FUZZ_CHECK(!device.state.isEmpty());
        FUZZ_CHECK(device.authorized == (device.state == QLatin1String("device")));
    }
    return 0;
}
