#include "data/wireless/wireless_client.h"

#include "core/async/on_worker.h"
#include "core/logging/log_categories.h"
#include "core/models/path_text.h"
#include "data/fs/local_fs_service.h"
#include "data/remote/remote_source.h"
#include "data/wireless/curl_worker.h"
#include "data/wireless/file_entry_json.h"
#include "data/wireless/part_file.h"
#include "data/wireless/zip_extractor.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <curl/curl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace tarnwick {

struct WirelessClient::Session {
    QString baseUrl;
    QByteArray pin;
    WirelessLimits limits;
    CurlWorker worker;
    bool closed = false;
};

namespace {

using Session = WirelessClient::Session;
using Params = QList<std::pair<QString, QString>>;

// A spell as a person reads it: "0.3 s", "4 s", "15 s", "10 min".
QString spell(qint64 ms)
{
    if (ms >= 120000)
        return QStringLiteral("%1 min").arg((ms + 30000) / 60000);
    if (ms >= 10000)
        return QStringLiteral("%1 s").arg((ms + 500) / 1000);
    const qint64 tenths = (ms + 50) / 100;
    if (tenths % 10 == 0)
        return QStringLiteral("%1 s").arg(tenths / 10);
    return QStringLiteral("%1.%2 s").arg(tenths / 10).arg(tenths % 10);
}

NetworkException timedOut(qint64 waitedMs)
{
    return { NetworkException::Kind::timedOut,
        QStringLiteral("Timed out: the phone did not answer within %1").arg(spell(waitedMs)) };
}

// Form encoding of UTF-8: unreserved characters as they are, space as "+",
// every other byte as %XX.
QByteArray formEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
            || u == '_' || u == '~') {
            out += c;
        } else if (u == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    return out;
}

void ensureOpen(const Session &session)
{
    if (session.closed)
        throw NetworkException(NetworkException::Kind::other, QStringLiteral("Operation canceled: client closed"));
}

std::shared_ptr<CurlRequest> makeRequest(const Session &session, const QString &endpoint, const Params &params)
{
    ensureOpen(session);
    if (session.pin.contains('\r') || session.pin.contains('\n') || session.pin.contains('\0'))
        throw AppException(QStringLiteral("the PIN cannot hold a line break"));
    auto request = std::make_shared<CurlRequest>();
    request->url = QUrl(session.baseUrl + endpoint).toEncoded();
    if (!params.isEmpty()) {
        QByteArray query;
        for (const auto &[key, value] : params) {
            if (!query.isEmpty())
                query += '&';
            query += formEncode(key) + '=' + formEncode(value);
        }
        request->url += '?' + query;
    }
    request->pin = session.pin;
    return request;
}

NetworkException::Kind kindOf(int code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return NetworkException::Kind::socket;
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_CONTENT_ENCODING:
        return NetworkException::Kind::protocol;
    default:
        return NetworkException::Kind::other;
    }
}

// A failure of the request itself. An answer with an unwanted status that
// came before the transfer broke off (a refusal before an upload was
// through) is an answer, judged by its status. `elapsedMs`: how long the
// request was under way. Curl's own times cannot tell it: on a reused
// connection its connect time reads 0.
void throwIfFailed(const CurlOutcome &outcome, qint64 elapsedMs)
{
    switch (outcome.end) {
    case CurlOutcome::End::closed:
        throw NetworkException(NetworkException::Kind::other, QStringLiteral("Operation canceled: client closed"));
    case CurlOutcome::End::cancelled:
        throw CancelledException();
    case CurlOutcome::End::stalled:
        if (outcome.anyByte)
            throw NetworkException(NetworkException::Kind::timedOut,
                QStringLiteral("Timed out: the phone sent nothing for %1").arg(spell(outcome.quietMs)));
        throw timedOut(outcome.quietMs);
    case CurlOutcome::End::done:
        break;
    }
    if (outcome.sinkFailure)
        std::rethrow_exception(outcome.sinkFailure);
    if (outcome.code == CURLE_OK || outcome.status >= 300)
        return;
    if (outcome.code == CURLE_OPERATION_TIMEDOUT)
        throw timedOut(elapsedMs);
    if (outcome.code == CURLE_PARTIAL_FILE)
        throw NetworkException(
            NetworkException::Kind::protocol, QStringLiteral("Connection closed before a full response"));
    throw NetworkException(kindOf(outcome.code), outcome.error, errorCodeForCurl(outcome.code));
}

// Runs the request on the session's worker; completes once the answer is
// whole, or fails as throwIfFailed says.
QCoro::Task<CurlOutcome> exchange(
    std::shared_ptr<Session> session, std::shared_ptr<CurlRequest> request, std::shared_ptr<CancelToken> cancel = {})
{
    QElapsedTimer clock;
    clock.start();
    CurlOutcome outcome = co_await session->worker.run(request, std::move(cancel));
    qCDebug(lcHttp).noquote() << request->method << QUrl::fromEncoded(request->url).path() << "answered"
                              << outcome.status << "after" << clock.elapsed() << "ms" << outcome.error;
    throwIfFailed(outcome, clock.elapsed());
    co_return outcome;
}

// A small request: bounded in all (by the request limit unless told), its
// body kept whatever the status.
QCoro::Task<CurlOutcome> call(std::shared_ptr<Session> session, QString endpoint, Params params, int limitMs = 0)
{
    std::shared_ptr<CurlRequest> request = makeRequest(*session, endpoint, params);
    request->totalMs = limitMs > 0 ? limitMs : session->limits.requestMs;
    request->connectMs = std::min(session->limits.connectMs, request->totalMs);
    request->keepBody = true;
    co_return co_await exchange(std::move(session), std::move(request));
}

} // namespace

ErrorCode errorCodeForCurl(int curlCode)
{
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return ErrorCode::unreachable;
    case CURLE_COULDNT_CONNECT:
        return ErrorCode::refused;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_CONTENT_ENCODING:
        return ErrorCode::connectionLost;
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorCode::timedOut;
    case CURLE_ABORTED_BY_CALLBACK:
        return ErrorCode::cancelled;
    default:
        return ErrorCode::unknown;
    }
}

ErrorCode errorCodeForHttpStatus(int status)
{
    switch (status) {
    case 401:
    case 403:
        return ErrorCode::notAuthorized;
    case 404:
    case 410:
        return ErrorCode::notFound;
    case 409:
    case 412:
        return ErrorCode::alreadyExists;
    case 408:
    case 504:
        return ErrorCode::timedOut;
    case 507:
        return ErrorCode::noSpace;
    default:
        return ErrorCode::unknown;
    }
}

namespace {

AppException statusFailure(const QString &what, int status)
{
    return AppException(QStringLiteral("%1 failed: HTTP %2").arg(what).arg(status), errorCodeForHttpStatus(status));
}

QCoro::Task<void> ok(std::shared_ptr<Session> session, QString endpoint, Params params)
{
    const CurlOutcome outcome = co_await call(std::move(session), endpoint, std::move(params));
    if (outcome.status != 200)
        throw statusFailure(endpoint, outcome.status);
}

// A file transfer: bounded by its stall limit rather than in all.
std::shared_ptr<CurlRequest> transferRequest(
    const Session &session, const QString &endpoint, const Params &params, const TransferControl &control)
{
    std::shared_ptr<CurlRequest> request = makeRequest(session, endpoint, params);
    if (control.cancel && control.cancel->cancelled())
        throw CancelledException();
    request->connectMs = session.limits.connectMs;
    request->stallMs = static_cast<int>(control.stallLimit.count());
    return request;
}

// A file written on the worker as the body arrives, created with its first
// byte (so an unwanted answer leaves nothing), and dropped with whatever it
// holds unless the caller keeps it.
class BodyFile {
public:
    explicit BodyFile(QString target, bool makeFolder = false)
        : m_target(std::move(target))
        , m_makeFolder(makeFolder)
        , m_file(std::make_shared<std::optional<PartFile>>())
    {
    }

    std::function<void(const char *, qint64)> sink() const
    {
        return [file = m_file, target = m_target, makeFolder = m_makeFolder](const char *data, qint64 size) {
            if (!*file)
                open(*file, target, makeFolder);
            (*file)->write(data, size);
        };
    }

    // The whole body is in: the file, created now if the body was empty.
    PartFile &whole()
    {
        if (!*m_file)
            open(*m_file, m_target, m_makeFolder);
        return **m_file;
    }

    void drop() { m_file->reset(); }

private:
    static void open(std::optional<PartFile> &file, const QString &target, bool makeFolder)
    {
        const QString folder = QFileInfo(target).path();
        if (makeFolder && !QDir().mkpath(folder))
            throw FileSystemException(QStringLiteral("Cannot create folder"), folder);
        file.emplace(target);
    }

    QString m_target;
    bool m_makeFolder;
    std::shared_ptr<std::optional<PartFile>> m_file;
};

// GETs a file transfer's body into `file`; fails with "{what} failed: HTTP
// {n}" for an unwanted status. What was written goes on any failure.
// `firstByteMs`: see CurlRequest.
QCoro::Task<void> fetchInto(std::shared_ptr<Session> session, QString endpoint, QString remotePath, QString what,
    BodyFile &file, const SaveOptions &options, int firstByteMs = 0)
{
    std::shared_ptr<CurlRequest> request
        = transferRequest(*session, endpoint, { { QStringLiteral("path"), remotePath } }, options.control);
    request->firstByteMs = firstByteMs;
    request->sink = file.sink();
    request->progress = options.progress;
    try {
        const CurlOutcome outcome = co_await exchange(std::move(session), request, options.control.cancel);
        if (outcome.status != 200)
            throw statusFailure(what, outcome.status);
    } catch (...) {
        file.drop();
        throw;
    }
}

// POSTs the file at `path` as the raw body with its length; fails with
// "upload failed: HTTP {n}" for an unwanted status.
QCoro::Task<void> postFile(
    std::shared_ptr<Session> session, Params params, QString path, ByteProgress progress, TransferControl control)
{
    std::shared_ptr<CurlRequest> request = transferRequest(*session, QStringLiteral("/upload"), params, control);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileSystemException(QStringLiteral("Cannot open file"), path, file->errorString());
    request->method = "POST";
    request->bodySize = file->size();
    request->body = std::move(file);
    request->progress = std::move(progress);
    const CurlOutcome outcome = co_await exchange(std::move(session), std::move(request), control.cancel);
    if (outcome.status != 200)
        throw statusFailure(QStringLiteral("upload"), outcome.status);
}

QString shown(QString text)
{
    text.replace(QChar(0), QStringLiteral("\\0"));
    return text;
}

// The local name of a phone item: the name the listing showed, which must be
// a plain name and the last part of its path. The phone is outside input and
// must not choose where we write, nor save under a name the user did not see.
QString safeLocalName(const QString &remotePath, const QString &listedName)
{
    const QString last = remotePath.section(QLatin1Char('/'), -1);
    QString name = listedName.isEmpty() ? last : listedName;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0))
        || name.contains(QLatin1Char('/')))
        throw AppException(
            QStringLiteral("download refused: %1 does not end in a plain file name").arg(shown(remotePath)));
    if (name != last)
        throw AppException(QStringLiteral("download refused: the phone listed %1 under the path %2")
                               .arg(shown(name), shown(remotePath)));
    return name;
}

struct Unpacked {
    ZipExtraction extraction;
    std::exception_ptr failure;
};

// Runs on a worker: plain data in, plain data (and the failure, if any) out.
Unpacked unpackZip(const QString &zipPath, const QString &destDir, const QString &onlyUnder)
{
    try {
        return { extractZip(zipPath, destDir, onlyUnder), {} };
    } catch (...) {
        return { {}, std::current_exception() };
    }
}

// A hidden folder beside the destination for a folder being unpacked;
// removed with everything in it unless released.
class StagingFolder {
public:
    explicit StagingFolder(const QString &parent)
    {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QString candidate = parent + QStringLiteral("/.tarnwick-part-")
                + QString::number(QRandomGenerator::global()->generate64(), 36);
            if (::mkdir(QFile::encodeName(candidate).constData(), 0777) == 0) {
                m_path = candidate;
                return;
            }
            if (errno != EEXIST)
                throw FileSystemException(QStringLiteral("Cannot create folder"), candidate, errno);
        }
        throw FileSystemException(QStringLiteral("Cannot create folder"), parent);
    }
    ~StagingFolder()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

Params pathParam(const QString &path)
{
    return { { QStringLiteral("path"), path } };
}

} // namespace

WirelessClient::WirelessClient(QString baseUrl, const QString &pin, WirelessLimits limits)
    : m_session(std::make_shared<Session>())
{
    m_session->baseUrl = std::move(baseUrl);
    m_session->pin = pin.toUtf8();
    m_session->limits = limits;
}

WirelessClient::~WirelessClient()
{
    close();
}

const QString &WirelessClient::baseUrl() const
{
    return m_session->baseUrl;
}

QCoro::Task<bool> WirelessClient::ping() const
{
    auto session = m_session;
    try {
        const CurlOutcome outcome = co_await call(session, QStringLiteral("/ping"), {}, session->limits.pingMs);
        co_return outcome.status == 200;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QList<FileEntry>> WirelessClient::list(QString path) const
{
    auto session = m_session;
    const CurlOutcome outcome = co_await call(session, QStringLiteral("/list"), pathParam(path));
    if (outcome.status != 200)
        throw statusFailure(QStringLiteral("list"), outcome.status);
    QList<FileEntry> entries = fileEntriesFromJson(outcome.body, path);
    entries.removeIf(
        [](const FileEntry &entry) { return entry.isDir && entry.name == QLatin1String(kPhoneTrashFolderName); });
    co_return entries;
}

QCoro::Task<QString> WirelessClient::download(QString remotePath, QString localDir, SaveOptions options) const
{
    auto session = m_session;
    const QString name = safeLocalName(remotePath, options.name);
    const QString target = QDir(localDir).filePath(name);
    requireDirectlyIn(localDir, target);
    BodyFile part(target);
    co_await fetchInto(session, QStringLiteral("/download"), remotePath, QStringLiteral("download"), part, options);
    co_return part.whole().commitNoReplace(options.keepBoth);
}

QCoro::Task<FolderDownload> WirelessClient::downloadDir(QString remotePath, QString localDir, SaveOptions options) const
{
    auto session = m_session;
    const QString name = safeLocalName(remotePath, options.name);
    // Spooled beside its destination rather than held in memory: a folder may
    // be larger than the memory there is.
    BodyFile spool(QDir(localDir).filePath(QStringLiteral(".zip")), true);
    co_await fetchInto(session, QStringLiteral("/zip"), remotePath, QStringLiteral("folder download"), spool, options,
        static_cast<int>(options.control.archiveWait.count()));
    PartFile &archive = spool.whole();
    archive.closeScratch();

    StagingFolder staging(localDir);
    const QString unpacked = staging.path() + QLatin1Char('/') + name;
    requireDirectlyIn(staging.path(), unpacked);
    if (::mkdir(QFile::encodeName(unpacked).constData(), 0777) != 0)
        throw FileSystemException(
            QStringLiteral("Cannot create folder"), QDir(localDir).filePath(name), qt_error_string(errno));
    QCoro::Task<Unpacked> unpacking
        = onWorker([zip = archive.partPath(), into = staging.path(), name] { return unpackZip(zip, into, name); });
    Unpacked result = co_await std::move(unpacking);
    if (result.failure)
        std::rethrow_exception(result.failure);
    FolderDownload download;
    download.path = renameIntoFreeName(unpacked, localDir, name, options.keepBoth);
    download.skipped = result.extraction.skipped;
    download.reasons = result.extraction.reasons;
    co_return download;
}

QCoro::Task<void> WirelessClient::upload(
    QString localPath, QString remoteDir, ByteProgress progress, TransferControl control) const
{
    auto session = m_session;
    const Params params { { QStringLiteral("dir"), remoteDir },
        { QStringLiteral("name"), QFileInfo(localPath).fileName() } };
    co_await postFile(session, params, localPath, std::move(progress), std::move(control));
}

namespace {

struct FolderItem {
    QString path;
    QString relative; // from the folder's parent, so it starts with the folder's name
    bool isDir = false;
    qint64 size = 0;
};

struct FolderWalk {
    QList<FolderItem> items;
    QStringList skipped;
};

// Runs on a worker: plain data in and out. Types come from lstat, so a link
// is never followed and a FIFO is never opened.
FolderWalk walkFolder(const QString &folder)
{
    FolderWalk walk;
    const QDir base = QFileInfo(folder).dir();
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st { };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            walk.skipped.append(QStringLiteral("%1: %2").arg(path, qt_error_string(errno)));
            continue;
        }
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
            walk.items.append({ path, base.relativeFilePath(path), S_ISDIR(st.st_mode), qint64(st.st_size) });
        else
            walk.skipped.append(QStringLiteral("%1: %2").arg(
                path, S_ISLNK(st.st_mode) ? QStringLiteral("a link") : QStringLiteral("not a regular file")));
    }
    return walk;
}

} // namespace

QCoro::Task<QStringList> WirelessClient::uploadFolder(
    QString localFolder, QString remoteDir, ByteProgress progress, TransferControl control) const
{
    auto session = m_session;
    const QString root = posixJoin(remoteDir, QFileInfo(localFolder).fileName());
    QCoro::Task<FolderWalk> walking = onWorker([localFolder] { return walkFolder(localFolder); });
    const FolderWalk walk = co_await std::move(walking);
    qint64 total = 0;
    for (const FolderItem &item : walk.items)
        total += item.isDir ? 0 : item.size;
    co_await ok(session, QStringLiteral("/mkdir"), pathParam(root));
    qint64 before = 0;
    for (const FolderItem &item : walk.items) {
        if (control.cancel && control.cancel->cancelled())
            throw CancelledException();
        const QString target = posixJoin(remoteDir, item.relative);
        if (item.isDir) {
            co_await ok(session, QStringLiteral("/mkdir"), pathParam(target));
            continue;
        }
        const QString parent = target.left(target.lastIndexOf(QLatin1Char('/')));
        co_await ok(session, QStringLiteral("/mkdir"), pathParam(parent));
        const ByteProgress itemProgress = progress
            ? ByteProgress([&progress, before, total](qint64 done, qint64) { progress(before + done, total); })
            : ByteProgress();
        const Params params { { QStringLiteral("dir"), parent },
            { QStringLiteral("name"), QFileInfo(item.path).fileName() } };
        co_await postFile(session, params, item.path, itemProgress, control);
        before += item.size;
    }
    if (progress)
        progress(total, total);
    co_return walk.skipped;
}

QCoro::Task<void> WirelessClient::move(QString from, QString to) const
{
    return ok(m_session, QStringLiteral("/move"), { { QStringLiteral("from"), from }, { QStringLiteral("to"), to } });
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a task takes its arguments by value
QCoro::Task<void> WirelessClient::mkdir(QString path) const
{
    return ok(m_session, QStringLiteral("/mkdir"), pathParam(path));
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a task takes its arguments by value
QCoro::Task<void> WirelessClient::remove(QString path) const
{
    return ok(m_session, QStringLiteral("/delete"), pathParam(path));
}

namespace {

// "/stat" with status 200 and a number, else -1; fails as call() does.
QCoro::Task<qint64> statOf(std::shared_ptr<Session> session, QString path)
{
    const CurlOutcome outcome = co_await call(session, QStringLiteral("/stat"), pathParam(path));
    const QByteArray &body = outcome.body;
    if (outcome.status != 200)
        co_return -1;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    bool parsed = false;
    const qint64 size = text.trimmed().toLongLong(&parsed, 10);
    co_return !decoder.hasError() && parsed ? size : -1;
}

} // namespace

QCoro::Task<qint64> WirelessClient::statSize(QString path) const
{
    auto session = m_session;
    try {
        co_return co_await statOf(session, path);
    } catch (...) {
        co_return -1;
    }
}

QCoro::Task<qint64> WirelessClient::checkedSize(QString path) const
{
    auto session = m_session;
    try {
        co_return co_await statOf(session, path);
    } catch (const NetworkException &) {
        throw;
    } catch (...) {
        co_return -1;
    }
}

void WirelessClient::close()
{
    m_session->closed = true;
    // Requests under way end now; their callers see a NetworkException.
    m_session->worker.stop();
}

} // namespace tarnwick
