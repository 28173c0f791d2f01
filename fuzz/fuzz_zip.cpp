// Archives sent by the phone: whatever they hold, nothing is written outside
// the folder they are unpacked into.
#include "core/errors/errors.h"
#include "data/wireless/zip_extractor.h"
#include "fuzz_target.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

using namespace tarnwick;

namespace {

QStringList everythingUnder(const QString &root)
{
    QStringList found;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    found.sort();
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // sandbox/archive.zip, sandbox/beside/kept.txt and the target sandbox/into.
    QTemporaryDir sandbox;
    FUZZ_CHECK(sandbox.isValid());
    const QString archive = sandbox.filePath(QStringLiteral("archive.zip"));
    {
        QFile file(archive);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    QDir(sandbox.path()).mkpath(QStringLiteral("beside"));
    QDir(sandbox.path()).mkpath(QStringLiteral("into"));
    {
        QFile kept(sandbox.filePath(QStringLiteral("beside/kept.txt")));
        FUZZ_CHECK(kept.open(QIODevice::WriteOnly));
        kept.write("kept");
    }
    const QString into = sandbox.filePath(QStringLiteral("into"));
    const auto outsideTarget = [&] {
        QStringList found = everythingUnder(sandbox.path());
        found.removeIf([&](const QString &path) { return path.startsWith(into + QLatin1Char('/')); });
        return found;
    };
    const QStringList before = outsideTarget();
    try {
        extractZip(archive, into);
    } catch (const AppException &) {
        // An unreadable archive or a refused write is reported, not a finding.
    }
    FUZZ_CHECK(outsideTarget() == before);
    QFile kept(sandbox.filePath(QStringLiteral("beside/kept.txt")));
    FUZZ_CHECK(kept.open(QIODevice::ReadOnly) && kept.readAll() == "kept");
    return 0;
}
