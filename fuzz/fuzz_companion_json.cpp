// The companion app's JSON folder listing.
#include "core/errors/errors.h"
#include "core/models/path_text.h"
#include "data/wireless/file_entry_json.h"
#include "fuzz_target.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString folder = QStringLiteral("/storage/emulated/0");
    try {
        const QList<FileEntry> entries = fileEntriesFromJson(body, folder);
        for (const FileEntry &entry : entries) {
            // Only a plain child of the folder gets through.
            FUZZ_CHECK(isPlainName(entry.name) && entry.path == folder + QLatin1Char('/') + entry.name);
            // Whatever came in goes out and back as the same entry.
            const QList<FileEntry> again = fileEntriesFromJson("[" + fileEntryToJson(entry) + "]", folder);
            FUZZ_CHECK(again.size() == 1);
            FUZZ_CHECK(again.first().path == entry.path && again.first().name == entry.name);
        }
    } catch (const AppException &) {
        // Refusing a malformed listing with an error is the expected outcome.
    }
    return 0;
}
