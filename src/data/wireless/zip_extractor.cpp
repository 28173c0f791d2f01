#include "data/wireless/zip_extractor.h"

#include "core/errors/errors.h"
#include "data/fs/local_fs_service.h"
#include "data/wireless/part_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <zip.h>

namespace tarnwick {

namespace {

struct ArchiveCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

QString libzipError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

bool isSymlinkEntry(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Creates root/parts... one level at a time. False when a level is a symbolic
// link: whatever it points at is not ours to write into.
// A name the disk would not take: skipped, the rest of the archive goes on.
struct RefusedName {
    QString why;
};

bool ensureFolders(const QString &root, const QStringList &parts)
{
    QString current = root;
    for (const QString &part : parts) {
        const QString parent = current;
        current += QLatin1Char('/') + part;
        requireDirectlyIn(parent, current);
        const QFileInfo info(current);
        if (info.isSymLink())
            return false;
        if (info.isDir())
            continue;
        if (info.exists())
            throw RefusedName { QStringLiteral("a file of that name is in the way") };
        if (::mkdir(QFile::encodeName(current).constData(), 0777) != 0)
            throw RefusedName { qt_error_string(errno) };
    }
    return true;
}

void writeEntry(zip_t *archive, zip_uint64_t index, const QString &target)
{
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        throw AppException(QStringLiteral("folder download failed: cannot read archive entry: ")
            + QString::fromUtf8(zip_strerror(archive)));
    PartFile out(target);
    constexpr zip_uint64_t kChunk = 1 << 20;
    auto buffer = std::make_unique<char[]>(kChunk);
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.get(), kChunk);
        if (got < 0)
            throw AppException(QStringLiteral("folder download failed: cannot read archive entry: ")
                + QString::fromUtf8(zip_file_strerror(entry.get())));
        if (got == 0)
            break;
        out.write(buffer.get(), got);
    }
    try {
        out.commit();
    } catch (const FileSystemException &refused) {
        throw RefusedName { refused.osError() };
    }
}

} // namespace

ZipExtraction extractZip(const QString &zipPath, const QString &destDir, const QString &onlyUnder)
{
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &code));
    if (!archive)
        throw AppException(
            QStringLiteral("folder download failed: not a readable ZIP archive (%1)").arg(libzipError(code)));

    const QString root = QDir::cleanPath(QDir(destDir).absolutePath());
    if (!QDir().mkpath(root))
        throw FileSystemException(QStringLiteral("Cannot create folder"), root);
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');

    ZipExtraction result;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char *rawName = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        const QString target = QDir::cleanPath(prefix + name);
        const bool isFolder = name.endsWith(QLatin1Char('/'));
        const auto skip = [&result, &name](const QString &why) {
            ++result.skipped;
            result.reasons.append(QStringLiteral("%1: %2").arg(name, why));
        };
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || !target.startsWith(prefix)) {
            skip(QStringLiteral("outside the folder"));
            continue;
        }
        if (!onlyUnder.isEmpty() && !target.startsWith(prefix + onlyUnder + QLatin1Char('/'))
            && target != prefix + onlyUnder) {
            skip(QStringLiteral("outside the folder"));
            continue;
        }
        if (isSymlinkEntry(archive.get(), index)) {
            skip(QStringLiteral("a link"));
            continue;
        }
        QStringList parts = target.mid(prefix.size()).split(QLatin1Char('/'));
        if (!isFolder)
            parts.removeLast();
        try {
            if (!ensureFolders(root, parts)) {
                skip(QStringLiteral("passes through a link"));
                continue;
            }
            if (!isFolder) {
                requireDirectlyIn(
                    parts.isEmpty() ? root : root + QLatin1Char('/') + parts.join(QLatin1Char('/')), target);
                writeEntry(archive.get(), index, target);
            }
        } catch (const RefusedName &refused) {
            skip(refused.why);
            continue;
        }
        ++result.written;
    }
    return result;
}

} // namespace tarnwick
