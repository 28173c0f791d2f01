// The companion app's JSON folder listing.
#include "fuzz_target.h"

#include "core/errors/errors.h"
#include "data/wireless/file_entry_json.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QList<FileEntry> entries = fileEntriesFromJson(body);
        for (const FileEntry &entry : entries) {
            // Whatever came in goes out and back as the same entry.
            const QList<FileEntry> again = fileEntriesFromJson("[" + fileEntryToJson(entry) + "]");
            FUZZ_CHECK(again.size() == 1);
            FUZZ_CHECK(again.first().path == entry.path && again.first().name == entry.name);
        }
    } catch (const AppException &) {
        // Refusing a malformed listing with an error is the expected outcome.
    }
    return 0;
}
