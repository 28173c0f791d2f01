#include "data/adb/platform_tools_installer.h"

#include "core/async/next_signal.h"
#include "core/async/on_worker.h"
#include "core/errors/errors.h"
#include "data/settings/settings_service.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <zip.h>

namespace tarnwick {

namespace {

const QString kToolsFolder = QStringLiteral("platform-tools");

struct ArchiveCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t *entry) const { zip_fclose(entry); }
};

// The entry's path below the staging folder, or none when it must not be written.
std::optional<QString> safeRelativePath(const QString &name)
{
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.startsWith(QLatin1Char('/')) || relative.contains(QLatin1Char(':')))
        return std::nullopt;
    const QString cleaned = QDir::cleanPath(relative);
    if (cleaned != kToolsFolder && !cleaned.startsWith(kToolsFolder + QLatin1Char('/')))
        return std::nullopt;
    return cleaned;
}

void writeEntry(zip_t *archive, zip_uint64_t index, const QString &name, const QString &target)
{
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        throw FileSystemException(QStringLiteral("Could not create folder"), QFileInfo(target).absolutePath());
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        throw AppException(QStringLiteral("Could not read %1 from the archive: %2")
                               .arg(name, QString::fromUtf8(zip_strerror(archive))));
    }
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemException(QStringLiteral("Could not write file"), target, file.errorString());
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t read = zip_fread(entry.get(), buffer, sizeof buffer);
        if (read < 0) {
            throw AppException(QStringLiteral("Could not read %1 from the archive: %2")
                                   .arg(name, QString::fromUtf8(zip_file_strerror(entry.get()))));
        }
        if (read == 0)
            break;
        if (file.write(buffer, read) != read)
            throw FileSystemException(QStringLiteral("Could not write file"), target, file.errorString());
    }
    if (!file.flush())
        throw FileSystemException(QStringLiteral("Could not write file"), target, file.errorString());
}

} // namespace

PlatformToolsInstaller::PlatformToolsInstaller(QUrl downloadUrl, QString destination)
    : m_downloadUrl(std::move(downloadUrl))
    , m_destination(std::move(destination))
{
}

PlatformToolsInstaller PlatformToolsInstaller::fromSettings(const SettingsService &settings)
{
    const std::optional<QString> configured = settings.platformToolsUrl();
    return { configured ? QUrl(*configured) : officialDownloadUrl(), defaultDestination() };
}

QString PlatformToolsInstaller::platformWord()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("darwin");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

QString PlatformToolsInstaller::archiveFileName()
{
    return QStringLiteral("platform-tools-latest") + QLatin1Char('-') + platformWord() + QStringLiteral(".zip");
}

QUrl PlatformToolsInstaller::officialDownloadUrl()
{
    return { QStringLiteral("https://dl.google.com/android/repository/") + archiveFileName() };
}

QString PlatformToolsInstaller::defaultDestination()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString PlatformToolsInstaller::executableName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("adb.exe");
#else
    return QStringLiteral("adb");
#endif
}

bool PlatformToolsInstaller::isAllowedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

QCoro::Task<QString> PlatformToolsInstaller::install(std::function<void(double)> onProgress) const
{
    const QUrl url = m_downloadUrl;
    const QString destination = m_destination;
    if (!isAllowedAddress(url))
        throw AppException(QStringLiteral("Download refused: %1 is not an HTTPS address").arg(url.toDisplayString()));

    QByteArray archive;
    {
        QNetworkAccessManager client;
        QNetworkRequest request(url);
        // Every hop is checked, so a redirect cannot downgrade to plain HTTP.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        QString refusal;
        // Declared after the client: the reply is its child and must go first.
        std::unique_ptr<QNetworkReply> reply(client.get(request));
        QNetworkReply *const raw = reply.get();
        QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, &refusal](const QUrl &target) {
            const QUrl next = raw->url().resolved(target);
            if (isAllowedAddress(next)) {
                emit raw->redirectAllowed();
            } else {
                refusal = QStringLiteral("Download refused: redirect to %1 is not an HTTPS address")
                              .arg(next.toDisplayString());
                raw->abort();
            }
        });
        // One signal to wait on for both "more data" and "done".
        QObject::connect(raw, &QNetworkReply::finished, raw, &QNetworkReply::readyRead);

        for (;;) {
            if (!raw->isFinished() && raw->bytesAvailable() == 0) {
                co_await nextSignal(raw, &QNetworkReply::readyRead);
                continue;
            }
            if (!refusal.isEmpty())
                throw AppException(refusal);
            const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid()) {
                // No answer at all: connection refused, TLS failure, ...
                throw AppException(raw->errorString());
            }
            if (status.toInt() != 200)
                throw AppException(QStringLiteral("Download failed: HTTP %1").arg(status.toInt()));
            const QByteArray piece = raw->readAll();
            if (!piece.isEmpty()) {
                archive += piece;
                bool known = false;
                const qint64 length = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
                if (onProgress)
                    onProgress(known && length >= 1 ? double(archive.size()) / double(length) : -1.0);
            }
            if (raw->isFinished() && raw->bytesAvailable() == 0) {
                if (raw->error() != QNetworkReply::NoError)
                    throw AppException(raw->errorString());
                break;
            }
        }
    }

    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    QCoro::Task<QString> extracting = onWorker(
        [archive = std::move(archive), destination] { return PlatformToolsInstaller::extract(archive, destination); });
    co_return co_await std::move(extracting);
}

QString PlatformToolsInstaller::extract(const QByteArray &bytes, const QString &destination)
{
    if (!QDir().mkpath(destination))
        throw FileSystemException(QStringLiteral("Could not create folder"), destination);
    // Staged beside the installed copy (same file system, so the final move is a rename).
    QTemporaryDir staging(QDir(destination).filePath(QStringLiteral(".platform-tools-XXXXXX")));
    if (!staging.isValid())
        throw FileSystemException(QStringLiteral("Could not create folder"), destination, staging.errorString());

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    std::unique_ptr<zip_t, ArchiveCloser> archive(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    if (!archive) {
        if (source)
            zip_source_free(source);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw AppException(QStringLiteral("Could not read the platform tools archive: ") + reason);
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            continue;
        const QString name = QString::fromUtf8(stat.name);
        const std::optional<QString> relative = safeRelativePath(name);
        if (!relative)
            continue;
        const QString target = staging.filePath(*relative);
        if (name.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(target))
                throw FileSystemException(QStringLiteral("Could not create folder"), target);
        } else {
            writeEntry(archive.get(), zip_uint64_t(i), name, target);
        }
    }

    const QString stagedTools = staging.filePath(kToolsFolder);
    const QString stagedAdb = stagedTools + QLatin1Char('/') + executableName();
    if (!QFileInfo(stagedAdb).isFile()) {
        throw AppException(
            QStringLiteral("The downloaded archive does not contain %1/%2").arg(kToolsFolder, executableName()));
    }
    const bool madeExecutable = QFile::setPermissions(stagedAdb,
        QFile::permissions(stagedAdb) | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther);
    // A file system mounted without execution (or refusing the mode change)
    // would leave an adb that cannot run; the installed copy stays in place.
    if (!madeExecutable || !QFileInfo(stagedAdb).isExecutable())
        throw FileSystemException(QStringLiteral("Could not make adb executable"), stagedAdb);

    const QString installedTools = QDir(destination).filePath(kToolsFolder);
    const QString previous = staging.filePath(QStringLiteral("previous"));
    const bool hadPrevious = QFileInfo::exists(installedTools) || QFileInfo(installedTools).isSymLink();
    if (hadPrevious && !QDir().rename(installedTools, previous))
        throw FileSystemException(QStringLiteral("Could not move the installed platform tools aside"), installedTools);
    if (!QDir().rename(stagedTools, installedTools)) {
        if (hadPrevious)
            QDir().rename(previous, installedTools);
        throw FileSystemException(QStringLiteral("Could not move the new platform tools into place"), installedTools);
    }
    // The previous copy goes with the staging folder.
    return installedTools + QLatin1Char('/') + executableName();
}

} // namespace tarnwick
