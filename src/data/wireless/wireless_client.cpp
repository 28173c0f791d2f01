#include "data/wireless/wireless_client.h"

#include "data/wireless/file_entry_json.h"
#include "data/wireless/part_file.h"
#include "data/wireless/zip_extractor.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <functional>

namespace tarnwick {

struct WirelessClient::Session {
    QString baseUrl;
    QByteArray pin;
    QNetworkAccessManager *manager = nullptr;
    QList<QPointer<QNetworkReply>> running;
    QList<QPointer<QTcpSocket>> uploads;
    bool closed = false;

    ~Session()
    {
        // Replies may still be emitting the signal whose handler dropped the
        // last reference; the manager (their parent) must outlive that.
        manager->deleteLater();
    }
};

namespace {

using Session = WirelessClient::Session;
using Params = QList<std::pair<QString, QString>>;

// Bounds what Qt buffers ahead of us, so memory does not grow with the body.
constexpr qint64 kReadBufferSize = 4 << 20;
constexpr qint64 kChunkSize = 1 << 20;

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

QUrl requestUrl(const Session &session, const QString &endpoint, const Params &params)
{
    QUrl url(session.baseUrl + endpoint);
    if (!params.isEmpty()) {
        QByteArray query;
        for (const auto &[key, value] : params) {
            if (!query.isEmpty())
                query += '&';
            query += formEncode(key) + '=' + formEncode(value);
        }
        url.setQuery(QString::fromLatin1(query));
    }
    return url;
}

NetworkException::Kind kindOf(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return NetworkException::Kind::socket;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return NetworkException::Kind::protocol;
    default:
        return NetworkException::Kind::other;
    }
}

int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A failure of the transfer itself. Qt also reports 4xx/5xx answers as errors;
// those arrived whole and are judged by their status instead.
void throwIfTransportFailed(QNetworkReply *reply)
{
    const QNetworkReply::NetworkError code = reply->error();
    if (code == QNetworkReply::NoError)
        return;
    const bool statusAnswer = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        && ((code >= 201 && code <= 299) || (code >= 401 && code <= 499));
    if (statusAnswer)
        return;
    throw NetworkException(kindOf(code), reply->errorString());
}

// Suspends until the reply has something new: its headers (when asked for),
// body bytes, or its end. Resumes from inside the reply's signal.
class ReplyEvent {
public:
    enum class Until { headers, data };
    ReplyEvent(QNetworkReply *reply, Until until) : m_reply(reply), m_until(until) {}

    bool await_ready() const
    {
        if (m_reply->isFinished())
            return true;
        if (m_until == Until::headers)
            return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        return m_reply->bytesAvailable() > 0;
    }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        struct Waiting {
            bool woken = false;
            QList<QMetaObject::Connection> connections;
        };
        auto waiting = std::make_shared<Waiting>();
        auto wake = [awaiting, waiting] {
            if (waiting->woken)
                return;
            waiting->woken = true;
            for (const auto &connection : std::as_const(waiting->connections))
                QObject::disconnect(connection);
            awaiting.resume();
        };
        waiting->connections.append(QObject::connect(m_reply, &QNetworkReply::finished, m_reply, wake));
        waiting->connections.append(QObject::connect(m_reply, &QIODevice::readyRead, m_reply, wake));
        if (m_until == Until::headers)
            waiting->connections.append(QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, wake));
    }

    void await_resume() const {}

private:
    QNetworkReply *m_reply;
    Until m_until;
};

// One request under way: registered with its session so close() can abort it;
// aborted (if still running) and released when dropped.
class Exchange {
public:
    Exchange(std::shared_ptr<Session> session, QNetworkReply *reply) : m_session(std::move(session)), m_reply(reply)
    {
        m_session->running.append(m_reply);
    }
    Exchange(Exchange &&other) noexcept
        : m_session(std::move(other.m_session)), m_reply(std::exchange(other.m_reply, nullptr))
    {
    }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;
    Exchange &operator=(Exchange &&) = delete;
    ~Exchange()
    {
        if (!m_reply)
            return;
        m_session->running.removeAll(m_reply);
        // A reply that already carries an error (an unwanted status) is left to
        // deleteLater; aborting it again only makes Qt complain.
        if (!m_reply->isFinished() && m_reply->error() == QNetworkReply::NoError)
            m_reply->abort();
        m_reply->deleteLater();
    }

    QNetworkReply *reply() const { return m_reply; }
    int status() const { return statusOf(m_reply); }

private:
    std::shared_ptr<Session> m_session;
    QNetworkReply *m_reply;
};

QNetworkRequest makeRequest(const Session &session, const QString &endpoint, const Params &params)
{
    QNetworkRequest request(requestUrl(session, endpoint, params));
    // A PIN that is empty still goes out as an empty header: a null value would drop it.
    request.setRawHeader("x-pin", session.pin.isNull() ? QByteArray("", 0) : session.pin);
    // A redirect would carry the PIN to wherever the answer points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

void ensureOpen(const Session &session)
{
    if (session.closed)
        throw NetworkException(NetworkException::Kind::other, QStringLiteral("Operation canceled: client closed"));
}

// Sends the request and completes once the status and headers are in; the
// body is left for the caller to read.
QCoro::Task<Exchange> send(std::shared_ptr<Session> session, QNetworkReply *reply)
{
    reply->setReadBufferSize(kReadBufferSize);
    Exchange exchange(std::move(session), reply);
    while (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_await ReplyEvent(reply, ReplyEvent::Until::headers);
    if (reply->isFinished())
        throwIfTransportFailed(reply);
    co_return exchange;
}

QCoro::Task<Exchange> get(std::shared_ptr<Session> session, QString endpoint, Params params)
{
    ensureOpen(*session);
    QNetworkReply *reply = session->manager->get(makeRequest(*session, endpoint, params));
    co_return co_await send(std::move(session), reply);
}

// Hands the body to `sink` piece by piece as it arrives; fails with the
// transfer's error if it breaks off.
QCoro::Task<void> pump(const Exchange &exchange, std::function<void(const char *, qint64)> sink)
{
    QNetworkReply *reply = exchange.reply();
    QByteArray buffer(kChunkSize, Qt::Uninitialized);
    for (;;) {
        if (reply->bytesAvailable() > 0) {
            const qint64 got = reply->read(buffer.data(), buffer.size());
            if (got > 0) {
                sink(buffer.constData(), got);
                continue;
            }
        }
        if (reply->isFinished())
            break;
        co_await ReplyEvent(reply, ReplyEvent::Until::data);
    }
    throwIfTransportFailed(reply);
}

QCoro::Task<QByteArray> collect(const Exchange &exchange)
{
    QByteArray body;
    co_await pump(exchange, [&body](const char *data, qint64 size) { body.append(data, size); });
    co_return body;
}

QCoro::Task<void> drain(const Exchange &exchange)
{
    co_await pump(exchange, [](const char *, qint64) {});
}

AppException statusFailure(const QString &what, int status)
{
    return AppException(QStringLiteral("%1 failed: HTTP %2").arg(what).arg(status));
}

// The error page is read (and dropped) to its end, so the reply ends cleanly
// and the connection can serve the next request.
QCoro::Task<void> failWithStatus(const Exchange &exchange, QString what)
{
    co_await drain(exchange);
    throw statusFailure(what, exchange.status());
}

QCoro::Task<void> ok(std::shared_ptr<Session> session, QString endpoint, Params params)
{
    Exchange exchange = co_await get(std::move(session), endpoint, std::move(params));
    co_await drain(exchange);
    if (exchange.status() != 200)
        throw statusFailure(endpoint, exchange.status());
}

// ---- uploads over a socket of their own
//
// QNetworkAccessManager hands a request body to its network thread 16 KiB per
// round trip between the threads, which holds uploads to a fraction of what
// the link carries. Uploads to a plain "http" address therefore go out on a
// socket of their own: the same request (fixed Content-Length, raw body),
// read from disk 1 MiB at a time as the socket drains.

constexpr qint64 kUploadHighWater = 4 << 20;

// Suspends until the socket reports anything: connected, data, bytes written,
// a state change or an error. Resumes from inside the socket's signal.
class SocketEvent {
public:
    explicit SocketEvent(QTcpSocket *socket) : m_socket(socket) {}
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        struct Waiting {
            bool woken = false;
            QList<QMetaObject::Connection> connections;
        };
        auto waiting = std::make_shared<Waiting>();
        auto wake = [awaiting, waiting] {
            if (waiting->woken)
                return;
            waiting->woken = true;
            for (const auto &connection : std::as_const(waiting->connections))
                QObject::disconnect(connection);
            awaiting.resume();
        };
        waiting->connections = {
            QObject::connect(m_socket, &QAbstractSocket::connected, m_socket, wake),
            QObject::connect(m_socket, &QIODevice::readyRead, m_socket, wake),
            QObject::connect(m_socket, &QIODevice::bytesWritten, m_socket, wake),
            QObject::connect(m_socket, &QAbstractSocket::stateChanged, m_socket, wake),
            QObject::connect(m_socket, &QAbstractSocket::errorOccurred, m_socket, wake),
        };
    }
    void await_resume() const {}

private:
    QTcpSocket *m_socket;
};

// The upload's socket, known to its session so close() can abort it.
class UploadSocket {
public:
    explicit UploadSocket(std::shared_ptr<Session> session)
        : m_session(std::move(session)), m_socket(new QTcpSocket)
    {
        m_socket->setProxy(QNetworkProxy::NoProxy);
        m_session->uploads.append(m_socket);
    }
    UploadSocket(const UploadSocket &) = delete;
    UploadSocket &operator=(const UploadSocket &) = delete;
    ~UploadSocket()
    {
        m_session->uploads.removeAll(m_socket);
        m_socket->disconnect();
        m_socket->abort();
        // May be inside one of its own signals.
        m_socket->deleteLater();
    }
    QTcpSocket *operator->() const { return m_socket; }
    QTcpSocket *get() const { return m_socket; }

    // Fails when the client was closed or the socket broke.
    void check() const
    {
        ensureOpen(*m_session);
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            throw NetworkException(NetworkException::Kind::socket, m_socket->errorString());
    }

private:
    std::shared_ptr<Session> m_session;
    QTcpSocket *m_socket;
};

// Reads one HTTP/1.1 response and keeps only its status; the body is
// discarded as it arrives.
class ResponseReader {
public:
    // Feeds received bytes; true once the whole response is in.
    bool feed(const QByteArray &bytes)
    {
        m_buffer += bytes;
        for (;;) {
            switch (m_phase) {
            case Phase::head: {
                const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (m_buffer.size() > 65536)
                        malformed();
                    return false;
                }
                parseHead(m_buffer.left(end));
                m_buffer.remove(0, end + 4);
                break;
            }
            case Phase::sized: {
                const qint64 take = std::min<qint64>(m_remaining, m_buffer.size());
                m_remaining -= take;
                m_buffer.remove(0, take);
                return m_remaining == 0;
            }
            case Phase::chunkSize: {
                const qsizetype end = m_buffer.indexOf("\r\n");
                if (end < 0)
                    return false;
                bool ok = false;
                m_remaining = m_buffer.left(end).split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok || m_remaining < 0)
                    malformed();
                m_buffer.remove(0, end + 2);
                m_phase = m_remaining == 0 ? Phase::trailer : Phase::chunkData;
                break;
            }
            case Phase::chunkData: {
                const qint64 take = std::min<qint64>(m_remaining, m_buffer.size());
                m_remaining -= take;
                m_buffer.remove(0, take);
                if (m_remaining > 0)
                    return false;
                m_phase = Phase::chunkEnd;
                break;
            }
            case Phase::chunkEnd:
                if (m_buffer.size() < 2)
                    return false;
                if (!m_buffer.startsWith("\r\n"))
                    malformed();
                m_buffer.remove(0, 2);
                m_phase = Phase::chunkSize;
                break;
            case Phase::trailer: {
                const qsizetype end = m_buffer.indexOf("\r\n");
                if (end < 0)
                    return false;
                m_buffer.remove(0, end + 2);
                if (end == 0)
                    return true;
                break;
            }
            case Phase::untilClose:
                m_buffer.clear();
                return false;
            }
        }
    }

    // The server closed the connection: complete only for a body that runs to the close.
    bool closedComplete() const { return m_phase == Phase::untilClose; }
    int status() const { return m_status; }

private:
    enum class Phase { head, sized, chunkSize, chunkData, chunkEnd, trailer, untilClose };

    [[noreturn]] static void malformed()
    {
        throw NetworkException(NetworkException::Kind::protocol, QStringLiteral("Malformed HTTP response"));
    }

    void parseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int status = statusLine.value(1).toInt(&ok);
        if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1.") || !ok)
            malformed();
        qint64 length = -1;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                malformed();
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                length = value.toLongLong(&ok);
                if (!ok || length < 0)
                    malformed();
            } else if (name == "transfer-encoding") {
                chunked = value.toLower().contains("chunked");
            }
        }
        if (status >= 100 && status < 200) {
            m_phase = Phase::head; // an interim answer; the real one follows
            return;
        }
        m_status = status;
        if (chunked) {
            m_phase = Phase::chunkSize;
        } else if (length >= 0) {
            m_phase = Phase::sized;
            m_remaining = length;
        } else {
            m_phase = Phase::untilClose;
        }
    }

    Phase m_phase = Phase::head;
    QByteArray m_buffer;
    qint64 m_remaining = 0;
    int m_status = 0;
};

QCoro::Task<int> postFile(std::shared_ptr<Session> session, QUrl url, QString localPath)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemException(QStringLiteral("Cannot open file"), localPath, file.errorString());
    const qint64 size = file.size();
    if (session->pin.contains('\r') || session->pin.contains('\n') || session->pin.contains('\0'))
        throw AppException(QStringLiteral("upload failed: the PIN holds a line break"));

    UploadSocket socket(session);
    const quint16 port = static_cast<quint16>(url.port(80));
    socket->connectToHost(url.host(), port);
    while (socket->state() != QAbstractSocket::ConnectedState) {
        socket.check();
        co_await SocketEvent(socket.get());
    }

    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty() || target.startsWith('?'))
        target.prepend('/');
    QByteArray head = "POST " + target + " HTTP/1.1\r\n";
    head += "Host: " + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
    head += "x-pin: " + session->pin + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    head += "Content-Length: " + QByteArray::number(size) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    QByteArray buffer(kChunkSize, Qt::Uninitialized);
    qint64 sent = 0;
    while (sent < size) {
        socket.check();
        if (socket->bytesToWrite() >= kUploadHighWater) {
            co_await SocketEvent(socket.get());
            continue;
        }
        const qint64 got = file.read(buffer.data(), std::min<qint64>(buffer.size(), size - sent));
        if (got <= 0)
            throw FileSystemException(QStringLiteral("Cannot read file"), localPath, file.errorString());
        socket->write(buffer.constData(), got);
        sent += got;
    }

    ResponseReader response;
    for (;;) {
        ensureOpen(*session);
        if (socket->isOpen() && response.feed(socket->readAll()))
            co_return response.status();
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            ensureOpen(*session);
            if (response.closedComplete())
                co_return response.status();
            if (socket->error() == QAbstractSocket::RemoteHostClosedError)
                throw NetworkException(NetworkException::Kind::protocol,
                                       QStringLiteral("Connection closed before a full response"));
            socket.check();
        }
        co_await SocketEvent(socket.get());
    }
}

// The local name of a phone file: its last path component, which must be a
// plain name. The phone is outside input and must not choose where we write.
QString safeLocalName(const QString &remotePath)
{
    const QString name = remotePath.section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0))) {
        QString shown = remotePath;
        shown.replace(QChar(0), QStringLiteral("\\0"));
        throw AppException(QStringLiteral("download refused: %1 does not end in a plain file name").arg(shown));
    }
    return name;
}

// Runs on a worker: plain data in, the failure (if any) out.
std::exception_ptr unpackZip(const QString &zipPath, const QString &destDir)
{
    try {
        extractZip(zipPath, destDir);
        return {};
    } catch (...) {
        return std::current_exception();
    }
}

Params pathParam(const QString &path)
{
    return {{QStringLiteral("path"), path}};
}

} // namespace

WirelessClient::WirelessClient(QString baseUrl, QString pin) : m_session(std::make_shared<Session>())
{
    m_session->baseUrl = std::move(baseUrl);
    m_session->pin = pin.toUtf8();
    m_session->manager = new QNetworkAccessManager;
    // The phone is on the local network; a proxy would only see the PIN.
    m_session->manager->setProxy(QNetworkProxy::NoProxy);
    m_session->manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_session->manager->setAutoDeleteReplies(false);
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
        Exchange exchange = co_await get(session, QStringLiteral("/ping"), {});
        co_await drain(exchange);
        co_return exchange.status() == 200;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QList<FileEntry>> WirelessClient::list(QString path) const
{
    auto session = m_session;
    Exchange exchange = co_await get(session, QStringLiteral("/list"), pathParam(path));
    if (exchange.status() != 200)
        co_await failWithStatus(exchange, QStringLiteral("list"));
    co_return fileEntriesFromJson(co_await collect(exchange));
}

QCoro::Task<QString> WirelessClient::download(QString remotePath, QString localDir) const
{
    auto session = m_session;
    const QString target = QDir(localDir).filePath(safeLocalName(remotePath));
    Exchange exchange = co_await get(session, QStringLiteral("/download"), pathParam(remotePath));
    if (exchange.status() != 200)
        co_await failWithStatus(exchange, QStringLiteral("download"));
    PartFile part(target);
    co_await pump(exchange, [&part](const char *data, qint64 size) { part.write(data, size); });
    part.commit();
    co_return target;
}

QCoro::Task<void> WirelessClient::downloadDir(QString remotePath, QString localDir) const
{
    auto session = m_session;
    Exchange exchange = co_await get(session, QStringLiteral("/zip"), pathParam(remotePath));
    if (exchange.status() != 200)
        co_await failWithStatus(exchange, QStringLiteral("folder download"));
    if (!QDir().mkpath(localDir))
        throw FileSystemException(QStringLiteral("Cannot create folder"), localDir);
    // Spooled beside its destination rather than held in memory: a folder may
    // be larger than the memory there is.
    PartFile spool(QDir(localDir).filePath(QStringLiteral(".zip")));
    co_await pump(exchange, [&spool](const char *data, qint64 size) { spool.write(data, size); });
    spool.closeScratch();
    QFuture<std::exception_ptr> unpacking = QtConcurrent::run(unpackZip, spool.partPath(), localDir);
    const std::exception_ptr failure = co_await unpacking;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> WirelessClient::upload(QString localPath, QString remoteDir) const
{
    auto session = m_session;
    ensureOpen(*session);
    const Params params{{QStringLiteral("dir"), remoteDir}, {QStringLiteral("name"), QFileInfo(localPath).fileName()}};
    const QUrl url = requestUrl(*session, QStringLiteral("/upload"), params);
    if (url.scheme() == QLatin1String("http")) {
        const int status = co_await postFile(session, url, localPath);
        if (status != 200)
            throw statusFailure(QStringLiteral("upload"), status);
        co_return;
    }
    // Any other scheme (https) goes through the manager, which streams the file too.
    auto file = std::make_unique<QFile>(localPath);
    if (!file->open(QIODevice::ReadOnly))
        throw FileSystemException(QStringLiteral("Cannot open file"), localPath, file->errorString());
    QNetworkRequest request = makeRequest(*session, QStringLiteral("/upload"), params);
    request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    // Read from disk as the socket takes it; the reply owns the file from here.
    QNetworkReply *reply = session->manager->post(request, file.get());
    file.release()->setParent(reply);
    Exchange exchange = co_await send(session, reply);
    co_await drain(exchange);
    if (exchange.status() != 200)
        throw statusFailure(QStringLiteral("upload"), exchange.status());
}

QCoro::Task<void> WirelessClient::move(QString from, QString to) const
{
    return ok(m_session, QStringLiteral("/move"), {{QStringLiteral("from"), from}, {QStringLiteral("to"), to}});
}

QCoro::Task<void> WirelessClient::mkdir(QString path) const
{
    return ok(m_session, QStringLiteral("/mkdir"), pathParam(path));
}

QCoro::Task<void> WirelessClient::remove(QString path) const
{
    return ok(m_session, QStringLiteral("/delete"), pathParam(path));
}

QCoro::Task<qint64> WirelessClient::statSize(QString path) const
{
    auto session = m_session;
    Exchange exchange = co_await get(session, QStringLiteral("/stat"), pathParam(path));
    const QByteArray body = co_await collect(exchange);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    bool parsed = false;
    const qint64 size = text.trimmed().toLongLong(&parsed, 10);
    co_return !decoder.hasError() && parsed ? size : -1;
}

void WirelessClient::close()
{
    Session &session = *m_session;
    session.closed = true;
    // Aborting wakes the waiting operation, which may drop its reply from the list.
    const QList<QPointer<QNetworkReply>> running = session.running;
    for (const QPointer<QNetworkReply> &reply : running) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
    const QList<QPointer<QTcpSocket>> uploads = session.uploads;
    for (const QPointer<QTcpSocket> &socket : uploads) {
        if (socket)
            socket->abort();
    }
    session.manager->clearConnectionCache();
}

} // namespace tarnwick
