#include "data/wireless/wireless_client.h"

#include "data/remote/remote_source.h"
#include "data/wireless/file_entry_json.h"
#include "data/wireless/part_file.h"
#include "data/wireless/zip_extractor.h"
#include "core/logging/log_categories.h"

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <coroutine>
#include <sys/stat.h>
#include <functional>
#include <limits>
#include <optional>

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

// Every wait on the phone has a bound: a phone that stops answering without
// closing the connection must not hold anything up for ever.
constexpr int kConnectMs = 5000;  // reaching the phone, for a transfer
constexpr int kRequestMs = 15000; // a listing or another small request, whole

QString timedOut(int ms)
{
    return QStringLiteral("Timed out: the phone did not answer within %1 s").arg(ms / 1000);
}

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

// True for the errors Qt derives from an answer's status (any 4xx or 5xx,
// 400 and 407 included), as opposed to a failure of the transfer itself.
bool fromStatus(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ProtocolInvalidOperationError: // 400
    case QNetworkReply::ProxyAuthenticationRequiredError: // 407
        return true;
    default:
        return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError)
            || (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
    }
}

// A failure of the transfer itself. An answer with a status is judged by its
// status, whatever error Qt derives from it. `expired` is the text of a time-out
// that cut the request short, if one did.
void throwIfTransportFailed(QNetworkReply *reply, const QString &expired = {})
{
    if (!expired.isEmpty())
        throw NetworkException(NetworkException::Kind::socket, expired);
    const QNetworkReply::NetworkError code = reply->error();
    if (code == QNetworkReply::NoError)
        return;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && fromStatus(code))
        return;
    throw NetworkException(kindOf(code), reply->errorString());
}

// Resumes a suspended coroutine on the first of several signals and drops
// every connection made for it, so later signals find nothing to resume.
struct WakeOnce : std::enable_shared_from_this<WakeOnce> {
    bool woken = false;
    QList<QMetaObject::Connection> connections;

    auto waker(std::coroutine_handle<> awaiting)
    {
        return [awaiting, self = shared_from_this()] {
            if (self->woken)
                return;
            self->woken = true;
            for (const auto &connection : std::as_const(self->connections))
                QObject::disconnect(connection);
            awaiting.resume();
        };
    }
};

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
        auto waiting = std::make_shared<WakeOnce>();
        auto wake = waiting->waker(awaiting);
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

// How long a request may take: in total (small requests), or without moving
// a byte (transfers).
struct Limit {
    int ms;
    bool idle;
};

// One request under way: registered with its session so close() can abort it;
// aborted (if still running) and released when dropped. Aborted as well when
// its limit passes or its cancel token fires, which then is its failure.
class Exchange {
public:
    Exchange(std::shared_ptr<Session> session, QNetworkReply *reply, Limit limit,
             std::shared_ptr<CancelToken> cancel = {})
        : m_session(std::move(session)), m_reply(reply), m_watch(std::make_unique<QTimer>()),
          m_expired(std::make_shared<QString>()), m_cancelled(std::make_shared<bool>(false))
    {
        if (cancel) {
            m_cancel = std::make_unique<CancelSubscription>(std::move(cancel),
                                                            [reply, cancelled = m_cancelled](bool) {
                                                                *cancelled = true;
                                                                if (!reply->isFinished())
                                                                    reply->abort();
                                                            });
        }
        m_session->running.append(m_reply);
        m_watch->setSingleShot(true);
        m_watch->setInterval(limit.ms);
        QObject::connect(m_watch.get(), &QTimer::timeout, m_reply,
                         [reply, expired = m_expired, ms = limit.ms] {
                             *expired = timedOut(ms);
                             if (!reply->isFinished())
                                 reply->abort();
                         });
        if (limit.idle) {
            QTimer *watch = m_watch.get();
            const auto moved = [watch] { watch->start(); };
            QObject::connect(m_reply, &QNetworkReply::downloadProgress, watch, moved);
            QObject::connect(m_reply, &QNetworkReply::uploadProgress, watch, moved);
            QObject::connect(m_reply, &QNetworkReply::metaDataChanged, watch, moved);
        }
        m_watch->start();
    }
    Exchange(Exchange &&other) noexcept
        : m_session(std::move(other.m_session)), m_reply(std::exchange(other.m_reply, nullptr)),
          m_watch(std::move(other.m_watch)), m_expired(std::move(other.m_expired)),
          m_cancelled(std::move(other.m_cancelled)), m_cancel(std::move(other.m_cancel))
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
    const QString &expired() const { return *m_expired; }
    qint64 contentLength() const
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        return length.isValid() ? length.toLongLong() : -1;
    }
    // A failure of the transfer itself, the cancellation first.
    void throwIfFailed() const
    {
        if (*m_cancelled)
            throw CancelledException();
        throwIfTransportFailed(m_reply, *m_expired);
    }

private:
    std::shared_ptr<Session> m_session;
    QNetworkReply *m_reply;
    std::unique_ptr<QTimer> m_watch;
    std::shared_ptr<QString> m_expired;
    std::shared_ptr<bool> m_cancelled;
    std::unique_ptr<CancelSubscription> m_cancel;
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
QCoro::Task<Exchange> send(std::shared_ptr<Session> session, QNetworkReply *reply, Limit limit,
                           std::shared_ptr<CancelToken> cancel = {})
{
    reply->setReadBufferSize(kReadBufferSize);
    Exchange exchange(std::move(session), reply, limit, std::move(cancel));
    QElapsedTimer clock;
    clock.start();
    while (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_await ReplyEvent(reply, ReplyEvent::Until::headers);
    qCDebug(lcHttp).noquote() << (reply->operation() == QNetworkAccessManager::PostOperation ? "POST" : "GET")
                              << reply->url().path() << "answered" << statusOf(reply) << "after" << clock.elapsed()
                              << "ms" << (reply->error() == QNetworkReply::NoError ? QString() : reply->errorString());
    if (reply->isFinished())
        exchange.throwIfFailed();
    co_return exchange;
}

QCoro::Task<Exchange> get(std::shared_ptr<Session> session, QString endpoint, Params params,
                          Limit limit = {kRequestMs, false}, std::shared_ptr<CancelToken> cancel = {})
{
    ensureOpen(*session);
    QNetworkReply *reply = session->manager->get(makeRequest(*session, endpoint, params));
    co_return co_await send(std::move(session), reply, limit, std::move(cancel));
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
    exchange.throwIfFailed();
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

// ---- bulk transfers over a socket of their own
//
// QNetworkAccessManager moves bodies between its network thread and ours in
// small pieces, one thread round trip each (16 KiB per step for a request
// body), which holds large transfers well below what the link carries. File
// transfers to a plain "http" address therefore run on a socket of their own
// with the same requests: one connection per transfer, the file read from disk
// or written to it 1 MiB at a time, with at most a few MiB buffered either way.
// Every other request, and other schemes, go through the manager.

constexpr qint64 kSocketHighWater = 4 << 20;

// Suspends until the socket reports anything: connected, data, bytes written,
// a state change or an error. Resumes from inside the socket's signal.
class SocketEvent {
public:
    explicit SocketEvent(QTcpSocket *socket) : m_socket(socket) {}
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto waiting = std::make_shared<WakeOnce>();
        auto wake = waiting->waker(awaiting);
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

// Reads one HTTP/1.1 response: the head (interim 1xx answers skipped), then
// the body by Content-Length, chunked encoding, or up to the close.
class ResponseReader {
public:
    void append(const QByteArray &bytes) { m_buffer += bytes; }

    // True once the final head is in.
    bool parseHead()
    {
        while (m_phase == Phase::head) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > 65536)
                    malformed();
                return false;
            }
            const QByteArray head = m_buffer.left(end);
            m_buffer.remove(0, end + 4);
            parseHeadText(head);
        }
        return true;
    }

    // Hands buffered body bytes to `sink`; true once the body is complete.
    bool drain(const std::function<void(const char *, qint64)> &sink)
    {
        for (;;) {
            switch (m_phase) {
            case Phase::head:
                return false;
            case Phase::sized:
            case Phase::chunkData:
            case Phase::untilClose: {
                const qint64 take = m_phase == Phase::untilClose ? m_buffer.size()
                                                                 : std::min<qint64>(m_remaining, m_buffer.size());
                if (take > 0) {
                    sink(m_buffer.constData(), take);
                    m_buffer.remove(0, take);
                    m_remaining -= take;
                }
                if (m_phase == Phase::untilClose || m_remaining > 0)
                    return false;
                if (m_phase == Phase::sized)
                    return true;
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
            case Phase::chunkSize: {
                const qsizetype end = m_buffer.indexOf("\r\n");
                if (end < 0) {
                    if (m_buffer.size() > 4096)
                        malformed();
                    return false;
                }
                bool ok = false;
                m_remaining = m_buffer.left(end).split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok || m_remaining < 0)
                    malformed();
                m_buffer.remove(0, end + 2);
                m_phase = m_remaining == 0 ? Phase::trailer : Phase::chunkData;
                break;
            }
            case Phase::trailer: {
                const qsizetype end = m_buffer.indexOf("\r\n");
                if (end < 0)
                    return false;
                m_buffer.remove(0, end + 2);
                if (end == 0)
                    return true;
                break;
            }
            }
        }
    }

    // How many body bytes may be read from the socket straight into the sink,
    // bypassing the buffer; 0 when framing must be looked at first.
    qint64 directBudget() const
    {
        if (!m_buffer.isEmpty())
            return 0;
        switch (m_phase) {
        case Phase::sized:
        case Phase::chunkData:
            return m_remaining;
        case Phase::untilClose:
            return std::numeric_limits<qint64>::max();
        default:
            return 0;
        }
    }
    void consumedDirectly(qint64 count) { m_remaining -= count; }

    // The server closed the connection: complete only for a body that runs to the close.
    bool completeAtClose() const { return m_phase == Phase::untilClose; }
    int status() const { return m_status; }
    qint64 contentLength() const { return m_length; }

private:
    enum class Phase { head, sized, chunkSize, chunkData, chunkEnd, trailer, untilClose };

    [[noreturn]] static void malformed()
    {
        throw NetworkException(NetworkException::Kind::protocol, QStringLiteral("Malformed HTTP response"));
    }

    void parseHeadText(const QByteArray &head)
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
        if (status >= 100 && status < 200)
            return; // an interim answer; the real one follows
        m_status = status;
        m_length = chunked ? -1 : length;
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
    qint64 m_length = -1;
    int m_status = 0;
};

// One request on a socket of its own, known to its session so close() can
// abort it. Made by start(), which completes once the answer's head is in;
// pump() then reads the body.
class SocketExchange {
public:
    SocketExchange(std::shared_ptr<Session> session, const TransferControl &control)
        : m_session(std::move(session)), m_socket(new QTcpSocket), m_watch(std::make_unique<QTimer>()),
          m_stallMs(static_cast<int>(control.stallLimit.count()))
    {
        m_socket->setProxy(QNetworkProxy::NoProxy);
        // Back pressure: Qt stops reading the socket while this much waits for us.
        m_socket->setReadBufferSize(kSocketHighWater);
        m_session->uploads.append(m_socket);
        // First the connection attempt is bounded, then every quiet spell. A
        // coarse look twice a second rather than a timer restarted for every
        // piece, which would cost a timer call per piece of a fast transfer.
        m_watch->setInterval(kWatchMs);
        QObject::connect(m_watch.get(), &QTimer::timeout, m_socket, [this] {
            const bool connected = m_socket->state() == QAbstractSocket::ConnectedState;
            m_quietMs = std::exchange(m_moved, false) ? 0 : m_quietMs + kWatchMs;
            const int limit = connected || m_everConnected ? m_stallMs : kConnectMs;
            m_everConnected = m_everConnected || connected;
            if (m_quietMs < limit)
                return;
            m_expired = timedOut(limit);
            m_socket->abort();
        });
        const auto moved = [this] { m_moved = true; };
        QObject::connect(m_socket, &QIODevice::readyRead, m_watch.get(), moved);
        QObject::connect(m_socket, &QIODevice::bytesWritten, m_watch.get(), moved);
        QObject::connect(m_socket, &QAbstractSocket::connected, m_watch.get(), moved);
        m_watch->start();
        // Aborting wakes the waiting operation, which then sees the flag.
        if (control.cancel) {
            m_cancel = std::make_unique<CancelSubscription>(control.cancel, [this](bool) {
                m_cancelled = true;
                m_socket->abort();
            });
        }
    }
    SocketExchange(const SocketExchange &) = delete;
    SocketExchange &operator=(const SocketExchange &) = delete;
    ~SocketExchange()
    {
        m_cancel.reset();
        m_session->uploads.removeAll(m_socket);
        m_socket->disconnect();
        m_socket->abort();
        // May be inside one of its own signals.
        m_socket->deleteLater();
    }

    static QCoro::Task<std::unique_ptr<SocketExchange>> start(std::shared_ptr<Session> session, QByteArray method,
                                                              QUrl url, QString bodyPath, ByteProgress progress,
                                                              TransferControl control)
    {
        ensureOpen(*session);
        if (control.cancel && control.cancel->cancelled())
            throw CancelledException();
        if (session->pin.contains('\r') || session->pin.contains('\n') || session->pin.contains('\0'))
            throw AppException(QStringLiteral("the PIN cannot hold a line break"));
        std::unique_ptr<QFile> body;
        if (!bodyPath.isNull()) {
            body = std::make_unique<QFile>(bodyPath);
            if (!body->open(QIODevice::ReadOnly))
                throw FileSystemException(QStringLiteral("Cannot open file"), bodyPath, body->errorString());
        }
        auto exchange = std::make_unique<SocketExchange>(std::move(session), control);
        QElapsedTimer clock;
        clock.start();
        co_await exchange->send(method, url, body.get(), std::move(progress));
        qCDebug(lcHttp).noquote() << method << url.path() << "answered" << exchange->status() << "after"
                                  << clock.elapsed() << "ms";
        co_return exchange;
    }

    int status() const { return m_response.status(); }
    qint64 contentLength() const { return m_response.contentLength(); }

    QCoro::Task<void> pump(std::function<void(const char *, qint64)> sink)
    {
        QByteArray buffer(kChunkSize, Qt::Uninitialized);
        for (;;) {
            if (m_response.drain(sink))
                co_return;
            ensureOpen(*m_session);
            if (m_cancelled)
                throw CancelledException();
            if (const qint64 budget = m_response.directBudget(); budget > 0 && m_socket->bytesAvailable() > 0) {
                const qint64 got = m_socket->read(buffer.data(), std::min<qint64>(budget, buffer.size()));
                if (got > 0) {
                    sink(buffer.constData(), got);
                    m_response.consumedDirectly(got);
                    if (m_response.directBudget() == 0 && m_response.drain(sink))
                        co_return;
                    continue;
                }
            }
            if (m_socket->bytesAvailable() > 0) {
                m_response.append(m_socket->readAll());
                continue;
            }
            if (m_socket->state() == QAbstractSocket::UnconnectedState) {
                if (m_response.completeAtClose())
                    co_return;
                throwBroken();
            }
            co_await SocketEvent(m_socket);
        }
    }

private:
    QCoro::Task<void> send(QByteArray method, QUrl url, QFile *body, ByteProgress progress)
    {
        m_socket->connectToHost(url.host(), static_cast<quint16>(url.port(80)));
        while (m_socket->state() != QAbstractSocket::ConnectedState) {
            check();
            co_await SocketEvent(m_socket);
        }

        QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (target.isEmpty() || target.startsWith('?'))
            target.prepend('/');
        QByteArray head = method + ' ' + target + " HTTP/1.1\r\n";
        head += "Host: " + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
        head += "x-pin: " + m_session->pin + "\r\n";
        if (body) {
            head += "Content-Type: application/octet-stream\r\n";
            head += "Content-Length: " + QByteArray::number(body->size()) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);

        if (body) {
            QByteArray buffer(kChunkSize, Qt::Uninitialized);
            const qint64 size = body->size();
            qint64 sent = 0;
            while (sent < size) {
                // The phone may refuse before the body is through (no room, no
                // such folder): its answer, not the broken pipe, is the outcome.
                if (answeredEarly())
                    co_return;
                check();
                // What is still buffered, the head included, has not left yet.
                if (progress)
                    progress(std::max<qint64>(0, sent - m_socket->bytesToWrite()), size);
                if (m_socket->bytesToWrite() >= kSocketHighWater) {
                    co_await SocketEvent(m_socket);
                    continue;
                }
                const qint64 got = body->read(buffer.data(), std::min<qint64>(buffer.size(), size - sent));
                if (got <= 0)
                    throw FileSystemException(QStringLiteral("Cannot read file"), body->fileName(), body->errorString());
                m_socket->write(buffer.constData(), got);
                sent += got;
            }
        }

        for (;;) {
            if (answeredEarly())
                break;
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                throwBroken();
            check();
            // The last few MiB leave after the whole file was handed over.
            if (body && progress)
                progress(std::max<qint64>(0, body->size() - m_socket->bytesToWrite()), body->size());
            co_await SocketEvent(m_socket);
        }
        if (body && progress)
            progress(std::max<qint64>(0, body->size() - m_socket->bytesToWrite()), body->size());
    }

    // True once the answer's head is in, whether or not the request is through.
    bool answeredEarly()
    {
        if (m_socket->bytesAvailable() > 0)
            m_response.append(m_socket->readAll());
        return m_expired.isEmpty() && m_response.parseHead();
    }

    // Fails when the client was closed, the time ran out or the socket broke.
    void check() const
    {
        if (m_cancelled)
            throw CancelledException();
        ensureOpen(*m_session);
        if (!m_expired.isEmpty())
            throw NetworkException(NetworkException::Kind::socket, m_expired);
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            throw NetworkException(NetworkException::Kind::socket, m_socket->errorString());
    }

    [[noreturn]] void throwBroken() const
    {
        if (m_cancelled)
            throw CancelledException();
        ensureOpen(*m_session);
        if (!m_expired.isEmpty())
            throw NetworkException(NetworkException::Kind::socket, m_expired);
        if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
            throw NetworkException(NetworkException::Kind::protocol,
                                   QStringLiteral("Connection closed before a full response"));
        throw NetworkException(NetworkException::Kind::socket, m_socket->errorString());
    }

    std::shared_ptr<Session> m_session;
    QTcpSocket *m_socket;
    static constexpr int kWatchMs = 500;
    std::unique_ptr<QTimer> m_watch;
    int m_stallMs;
    bool m_cancelled = false;
    std::unique_ptr<CancelSubscription> m_cancel;
    int m_quietMs = 0;
    bool m_moved = false;
    bool m_everConnected = false;
    QString m_expired;
    ResponseReader m_response;
};

bool onOwnSocket(const QUrl &url)
{
    return url.scheme() == QLatin1String("http");
}

// An answer whose body is still to be read, from whichever transport carried it.
class Answer {
public:
    explicit Answer(Exchange exchange) : m_exchange(std::move(exchange)) {}
    explicit Answer(std::unique_ptr<SocketExchange> socket) : m_socket(std::move(socket)) {}

    int status() const { return m_socket ? m_socket->status() : m_exchange->status(); }
    qint64 contentLength() const { return m_socket ? m_socket->contentLength() : m_exchange->contentLength(); }

    QCoro::Task<void> readBody(std::function<void(const char *, qint64)> sink) const
    {
        if (m_socket)
            return m_socket->pump(std::move(sink));
        return pump(*m_exchange, std::move(sink));
    }

private:
    std::optional<Exchange> m_exchange;
    std::unique_ptr<SocketExchange> m_socket;
};

// A file transfer request: GET, or POST with the file at bodyPath as its body.
QCoro::Task<Answer> bulk(std::shared_ptr<Session> session, QByteArray method, QString endpoint, Params params,
                         QString bodyPath, ByteProgress progress, TransferControl control)
{
    ensureOpen(*session);
    if (control.cancel && control.cancel->cancelled())
        throw CancelledException();
    const QUrl url = requestUrl(*session, endpoint, params);
    if (onOwnSocket(url)) {
        std::unique_ptr<SocketExchange> socket =
            co_await SocketExchange::start(session, method, url, bodyPath, std::move(progress), control);
        co_return Answer(std::move(socket));
    }
    const Limit stall{static_cast<int>(control.stallLimit.count()), true};
    if (bodyPath.isNull()) {
        Exchange exchange = co_await get(session, endpoint, params, stall, control.cancel);
        co_return Answer(std::move(exchange));
    }
    auto file = std::make_unique<QFile>(bodyPath);
    if (!file->open(QIODevice::ReadOnly))
        throw FileSystemException(QStringLiteral("Cannot open file"), bodyPath, file->errorString());
    QNetworkRequest request = makeRequest(*session, endpoint, params);
    request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    // Read from disk as the socket takes it; the reply owns the file from here.
    QNetworkReply *reply = session->manager->post(request, file.get());
    file.release()->setParent(reply);
    if (progress)
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, progress);
    Exchange exchange = co_await send(session, reply, stall, control.cancel);
    co_return Answer(std::move(exchange));
}

QCoro::Task<void> discardBody(const Answer &answer)
{
    co_await answer.readBody([](const char *, qint64) {});
}

QCoro::Task<void> failWithStatus(const Answer &answer, QString what)
{
    co_await discardBody(answer);
    throw statusFailure(what, answer.status());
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
    const QString name = listedName.isEmpty() ? last : listedName;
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
        return {extractZip(zipPath, destDir, onlyUnder), {}};
    } catch (...) {
        return {{}, std::current_exception()};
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
                throw FileSystemException(QStringLiteral("Cannot create folder"), candidate, qt_error_string(errno));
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
        Exchange exchange = co_await get(session, QStringLiteral("/ping"), {}, {kPingMs, false});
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
    QList<FileEntry> entries = fileEntriesFromJson(co_await collect(exchange));
    entries.removeIf([](const FileEntry &entry) {
        return entry.isDir && entry.name == QLatin1String(kPhoneTrashFolderName);
    });
    co_return entries;
}

QCoro::Task<QString> WirelessClient::download(QString remotePath, QString localDir, SaveOptions options) const
{
    auto session = m_session;
    const QString name = safeLocalName(remotePath, options.name);
    Answer answer = co_await bulk(session, "GET", QStringLiteral("/download"), pathParam(remotePath), QString(), {},
                                  options.control);
    if (answer.status() != 200)
        co_await failWithStatus(answer, QStringLiteral("download"));
    PartFile part(QDir(localDir).filePath(name));
    const qint64 total = answer.contentLength();
    qint64 done = 0;
    const auto write = [&part, &done, total, &options](const char *data, qint64 size) {
        part.write(data, size);
        done += size;
        if (options.progress)
            options.progress(done, total);
    };
    co_await answer.readBody(write);
    co_return part.commitNoReplace(options.keepBoth);
}

QCoro::Task<FolderDownload> WirelessClient::downloadDir(QString remotePath, QString localDir,
                                                        SaveOptions options) const
{
    auto session = m_session;
    const QString name = safeLocalName(remotePath, options.name);
    Answer answer = co_await bulk(session, "GET", QStringLiteral("/zip"), pathParam(remotePath), QString(), {},
                                  options.control);
    if (answer.status() != 200)
        co_await failWithStatus(answer, QStringLiteral("folder download"));
    if (!QDir().mkpath(localDir))
        throw FileSystemException(QStringLiteral("Cannot create folder"), localDir);
    // Spooled beside its destination rather than held in memory: a folder may
    // be larger than the memory there is.
    PartFile spool(QDir(localDir).filePath(QStringLiteral(".zip")));
    const qint64 total = answer.contentLength();
    qint64 done = 0;
    const auto write = [&spool, &done, total, &options](const char *data, qint64 size) {
        spool.write(data, size);
        done += size;
        if (options.progress)
            options.progress(done, total);
    };
    co_await answer.readBody(write);
    spool.closeScratch();

    StagingFolder staging(localDir);
    const QString unpacked = staging.path() + QLatin1Char('/') + name;
    if (::mkdir(QFile::encodeName(unpacked).constData(), 0777) != 0)
        throw FileSystemException(QStringLiteral("Cannot create folder"), QDir(localDir).filePath(name),
                                  qt_error_string(errno));
    Unpacked result = co_await QtConcurrent::run(unpackZip, spool.partPath(), staging.path(), name);
    if (result.failure)
        std::rethrow_exception(result.failure);
    FolderDownload download;
    download.path = renameIntoFreeName(unpacked, localDir, name, options.keepBoth);
    download.skipped = result.extraction.skipped;
    download.reasons = result.extraction.reasons;
    co_return download;
}

QCoro::Task<void> WirelessClient::upload(QString localPath, QString remoteDir, ByteProgress progress,
                                         TransferControl control) const
{
    auto session = m_session;
    const Params params{{QStringLiteral("dir"), remoteDir}, {QStringLiteral("name"), QFileInfo(localPath).fileName()}};
    Answer answer =
        co_await bulk(session, "POST", QStringLiteral("/upload"), params, localPath, std::move(progress), control);
    co_await discardBody(answer);
    if (answer.status() != 200)
        throw statusFailure(QStringLiteral("upload"), answer.status());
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
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            walk.skipped.append(QStringLiteral("%1: %2").arg(path, qt_error_string(errno)));
            continue;
        }
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
            walk.items.append({path, base.relativeFilePath(path), S_ISDIR(st.st_mode), qint64(st.st_size)});
        else
            walk.skipped.append(QStringLiteral("%1: %2").arg(path, S_ISLNK(st.st_mode) ? QStringLiteral("a link")
                                                                                       : QStringLiteral("not a regular file")));
    }
    return walk;
}

QString joinRemote(const QString &folder, const QString &relative)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + relative : folder + QLatin1Char('/') + relative;
}

} // namespace

QCoro::Task<QStringList> WirelessClient::uploadFolder(QString localFolder, QString remoteDir,
                                                      ByteProgress progress, TransferControl control) const
{
    auto session = m_session;
    const QString root = joinRemote(remoteDir, QFileInfo(localFolder).fileName());
    const FolderWalk walk = co_await QtConcurrent::run(walkFolder, localFolder);
    qint64 total = 0;
    for (const FolderItem &item : walk.items)
        total += item.isDir ? 0 : item.size;
    co_await ok(session, QStringLiteral("/mkdir"), pathParam(root));
    qint64 before = 0;
    for (const FolderItem &item : walk.items) {
        if (control.cancel && control.cancel->cancelled())
            throw CancelledException();
        const QString target = joinRemote(remoteDir, item.relative);
        if (item.isDir) {
            co_await ok(session, QStringLiteral("/mkdir"), pathParam(target));
            continue;
        }
        const QString parent = target.left(target.lastIndexOf(QLatin1Char('/')));
        co_await ok(session, QStringLiteral("/mkdir"), pathParam(parent));
        const ByteProgress itemProgress = progress ? ByteProgress([&progress, before, total](qint64 done, qint64) {
            progress(before + done, total);
        })
                                                    : ByteProgress();
        const Params params{{QStringLiteral("dir"), parent}, {QStringLiteral("name"), QFileInfo(item.path).fileName()}};
        Answer answer =
            co_await bulk(session, "POST", QStringLiteral("/upload"), params, item.path, itemProgress, control);
        co_await discardBody(answer);
        if (answer.status() != 200)
            throw statusFailure(QStringLiteral("upload"), answer.status());
        before += item.size;
    }
    if (progress)
        progress(total, total);
    co_return walk.skipped;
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
    try {
        Exchange exchange = co_await get(session, QStringLiteral("/stat"), pathParam(path));
        const QByteArray body = co_await collect(exchange);
        if (exchange.status() != 200)
            co_return -1;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(body);
        bool parsed = false;
        const qint64 size = text.trimmed().toLongLong(&parsed, 10);
        co_return !decoder.hasError() && parsed ? size : -1;
    } catch (...) {
        co_return -1;
    }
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
