// The phone's `ls -laLb` and `ls -1apLb` output, and the name bytes behind it.
#include "core/models/path_text.h"
#include "core/models/trash_item.h"
#include "data/adb/adb_parser.h"
#include "fuzz_target.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = adb::decodeDeviceName(bytes);
    // Any bytes survive being held as text.
    FUZZ_CHECK(adb::encodeDeviceName(text) == bytes);

    const QString prefix = QStringLiteral("/sdcard/DCIM/");
    for (const QList<FileEntry> &entries : { adb::parseLsLa(text, prefix), adb::parseNamesOnly(text, prefix) }) {
        for (const FileEntry &entry : entries) {
            FUZZ_CHECK(isPlainName(entry.name));
            FUZZ_CHECK(entry.name != QLatin1String(kPhoneTrashFolderName));
            // An entry names a child of the listed folder, or nothing at all.
            FUZZ_CHECK(entry.path.isEmpty() || entry.path == prefix + entry.name);
            FUZZ_CHECK(!entry.isDir || entry.size == -1);
            if (!entry.path.isEmpty())
                FUZZ_CHECK(adb::decodeDeviceName(adb::encodeDeviceName(entry.path)) == entry.path);
        }
    }
    if (const std::optional<QString> name = adb::unescapeLsName(text))
        FUZZ_CHECK(adb::encodeDeviceName(*name).size() <= bytes.size());
    return 0;
}
