// Stand-in for the companion phone app in tests and benchmarks; see README.md
// beside this file. Listens and sends on the loopback interface only.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <cstdio>
#include <memory>
#include <optional>
#include <zip.h>
#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

// Settings of one server run: root is the folder shown as the phone's storage, state holds the
// control files a test writes and the request log, and pin is compared byte for byte with the
// X-Pin header.
struct Config {
    QString root;
    QString state;
    QByteArray pin;
};

// Opens the file anew on each call, so a test can change the behaviour while the server runs. A
// missing file and an empty one both give an empty string.
QString readControl(const Config &config, const QString &name)
{
    QFile file(config.state + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Unlike readControl(), keeps the bytes untrimmed and tells a missing file (none) from an empty
// one (an empty array), so that an empty body can be forced.
std::optional<QByteArray> readControlBytes(const Config &config, const QString &name)
{
    QFile file(config.state + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A file holding "250" and a newline gives 250; one that is missing, empty or not a whole number
// gives none, which callers take as the control being off.
std::optional<qint64> controlNumber(const Config &config, const QString &name)
{
    bool ok = false;
    const qint64 value = readControl(config, name).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString decodeForm(const QByteArray &raw)
{
    QByteArray bytes = raw;
    // Before percent-decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a b+c". The
    // other order would turn both into spaces.
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    default:
        // Forced codes outside the list, such as 413, still need some phrase in the status line.
        return "Status";
    }
}

// One parsed request head and the count of body bytes seen so far. The body itself is not kept
// here; it goes to the upload file or is dropped.
struct Request {
    QByteArray method;
    QByteArray target;
    QByteArray path;
    QByteArray query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    qint64 contentLength = 0;
    qint64 bodyReceived = 0;

    // Names match in any case and the first match wins. None means the header is absent, which
    // differs from one sent with an empty value.
    std::optional<QByteArray> header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return std::nullopt;
    }

    QString param(const QByteArray &name) const
    {
        // Split before decoding, so an encoded "&" stays inside its value: "from=/a%26b&to=/c"
        // gives "/a&b" for from. The first match wins, and a key without "=" reads like an absent
        // one.
        for (const QByteArray &pair : query.split('&')) {
            const qsizetype eq = pair.indexOf('=');
            const QByteArray key = eq < 0 ? pair : pair.left(eq);
            if (decodeForm(key) == QString::fromUtf8(name))
                return eq < 0 ? QString() : decodeForm(pair.mid(eq + 1));
        }
        return {};
    }
};

// Serves one client connection, one request after another. Incoming bytes collect in m_pending;
// process() takes the head and then the body from there, respond() picks the answer, and
// onWritten() feeds it out until finishAnswer() closes the connection or returns to the next head.
// Control files in the state folder are looked up along the way and can delay, replace, truncate
// or withhold an answer.
class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, const Config &config)
        : m_socket(socket)
        , m_config(config)
    {
        // Takes the socket over from the server, so it is deleted together with this object.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadable);
        connect(socket, &QTcpSocket::bytesWritten, this, &Connection::onWritten);
        // Deferred, because the signal comes from the socket, a child that an immediate delete
        // would destroy in the middle of its own call.
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }
    ~Connection() override
    {
        // A connection that ends mid-upload drops what it had received.
        if (m_upload) {
            // Read before the reset, which destroys the QFile and its name with it.
            const QString partPath = m_upload->fileName();
            m_upload.reset();
            QFile::remove(partPath);
        }
    }

private:
    // A request passes through head, body and answering in this order. While answering, new bytes
    // are kept but not parsed, so answers cannot overlap.
    enum class Phase { head, body, answering };

    void onReadable()
    {
        // Leaves the bytes in the socket on purpose; reading them would let the sender go on.
        if (m_holding)
            return;
        // Once set, this holds for the rest of the connection: whatever still arrives is read and
        // dropped, not parsed as a request.
        if (m_discardBody) {
            m_socket->readAll();
            return;
        }
        if (m_phase == Phase::answering) {
            // May already belong to the next request; finishAnswer() has process() look at it once
            // this answer is out.
            m_pending += m_socket->readAll();
            return;
        }
        m_pending += m_socket->readAll();
        process();
    }

    // Goes as far as the bytes in m_pending allow and returns when more are needed; the next
    // readyRead resumes it from m_phase. A request without a body passes from head to answer in a
    // single call.
    void process()
    {
        if (m_phase == Phase::head) {
            const qsizetype end = m_pending.indexOf("\r\n\r\n");
            if (end < 0) {
                // A head that has not ended after 64 KiB is given up, so m_pending cannot grow
                // without bound.
                if (m_pending.size() > 65536)
                    m_socket->abort();
                return;
            }
            const QByteArray head = m_pending.left(end);
            // Also drops the four bytes of the blank line, so that m_pending starts with the first
            // byte of the body.
            m_pending.remove(0, end + 4);
            if (!parseHead(head)) {
                // Keeps what follows the bad head from being parsed while the socket closes. Such
                // a request is not logged.
                m_phase = Phase::answering;
                m_socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                m_socket->disconnectFromHost();
                return;
            }
            m_phase = Phase::body;
            // Needs the parsed request, and must run before any body byte is taken because it sets
            // up the upload file and the hold point.
            beginBody();
            if (m_request.bodyReceived < m_request.contentLength
                && QFile::exists(m_config.state + QStringLiteral("/early-") + endpoint())) {
                // Refuses before the body is through, then swallows the rest of
                // it, as a server that checks the head first does.
                m_phase = Phase::answering;
                m_discardBody = true;
                m_pending.clear();
                // No body byte has been counted yet, so the log shows a bodyLength of 0 for a
                // request refused early.
                logRequest();
                m_upload.reset();
                // The status is 413 unless a status file for the endpoint names another one.
                answer(static_cast<int>(controlNumber(m_config, QStringLiteral("status-") + endpoint()).value_or(413)),
                    "refused before the body\n");
                return;
            }
        }
        if (m_phase == Phase::body) {
            // Takes no more than belongs to this body. With a length of 10, 6 received and 9
            // pending, 4 are taken and 5 stay for the next request.
            qint64 take = std::min<qint64>(m_pending.size(), m_request.contentLength - m_request.bodyReceived);
            // Stops exactly at the hold point: with a hold of 100 and 80 received, at most 20 more
            // are taken. The lower bound of 0 keeps the count from going negative.
            if (m_holdAfter)
                take = std::min<qint64>(take, std::max<qint64>(0, *m_holdAfter - m_request.bodyReceived));
            if (take > 0) {
                // A failed write is remembered while reading goes on, so the client can finish
                // sending and gets its 500 at the end. Without an upload file the bytes are just
                // counted.
                if (m_upload && m_upload->write(m_pending.constData(), take) != take)
                    m_uploadFailed = true;
                m_request.bodyReceived += take;
                m_pending.remove(0, take);
            }
            // A hold point at or past the end of the body has no effect, since the request is then
            // complete.
            if (m_holdAfter && m_request.bodyReceived >= *m_holdAfter
                && m_request.bodyReceived < m_request.contentLength) {
                // Reads nothing more: the sender's window fills and it stalls.
                m_holding = true;
                return;
            }
            // True at once for a request whose length is 0.
            if (m_request.bodyReceived == m_request.contentLength) {
                m_phase = Phase::answering;
                // Before any delay, freeze or drop, so requests that never get an answer are
                // logged too.
                logRequest();
                const QString endpoint = QString::fromUtf8(m_request.path.mid(1));
                const qint64 delay = controlNumber(m_config, QStringLiteral("delay-") + endpoint).value_or(0);
                // The delay is in milliseconds. With this object as context, the timer does
                // nothing if the connection is gone by then.
                if (delay > 0)
                    QTimer::singleShot(delay, this, [this] { respond(); });
                else
                    respond();
            }
        }
    }

    // Fills m_request from the head without its closing blank line. A false return leads to the
    // 400 answer, with m_request perhaps half filled.
    bool parseHead(const QByteArray &head)
    {
        // Clears headers and counts of the previous request on this connection.
        m_request = Request {};
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // Exactly method, target and version, as in "GET /list?path=/ HTTP/1.1". A target with a
        // raw space splits into more parts and is refused.
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
            return false;
        m_request.method = requestLine[0];
        m_request.target = requestLine[1];
        // "/list?path=/a" becomes the path "/list" and the query "path=/a", still encoded; param()
        // decodes it when asked.
        const qsizetype question = m_request.target.indexOf('?');
        m_request.path = question < 0 ? m_request.target : m_request.target.left(question);
        m_request.query = question < 0 ? QByteArray() : m_request.target.mid(question + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype colon = line.indexOf(':');
            // Refuses a line without a colon as well as one with an empty name.
            if (colon <= 0)
                return false;
            m_request.headers.append({ line.left(colon), line.mid(colon + 1).trimmed() });
        }
        if (m_request.header("transfer-encoding"))
            return false; // the protocol sends fixed lengths only
        // Without a Content-Length the body counts as empty. Text that is no whole number clears
        // ok, and a negative length fails the check below.
        bool ok = true;
        if (const auto length = m_request.header("content-length"))
            m_request.contentLength = length->toLongLong(&ok);
        return ok && m_request.contentLength >= 0;
    }

    // A request without the header is refused even if the configured PIN is empty, because an
    // absent optional never equals a value.
    bool pinAccepted() const { return m_request.header("x-pin") == m_config.pin; }

    // The path without its leading slash. It also forms the names of control files: "/list" is
    // governed by "delay-list", "status-list" and so on.
    QString endpoint() const { return QString::fromUtf8(m_request.path.mid(1)); }

    void beginBody()
    {
        m_upload.reset();
        m_uploadFailed = false;
        // Read once per request, so changing the file during a body has no effect on it.
        m_holdAfter = controlNumber(m_config, QStringLiteral("hold-") + endpoint());
        // The socket's own buffer is unlimited by default and would go on taking data even if
        // nobody read it; with the cap, a hold really reaches the sender.
        if (m_holdAfter)
            m_socket->setReadBufferSize(64 * 1024);
        // Only a well-formed upload that will be stored gets a file; other
        // bodies are read and discarded so the connection stays in step.
        if (m_request.method == "POST" && m_request.path == "/upload" && pinAccepted()
            && !QFile::exists(m_config.state + QStringLiteral("/status-upload"))) {
            const auto dir = localPath(m_request.param("dir"));
            const QString name = m_request.param("name");
            // The name has to be a plain file name inside dir. If a check fails, m_upload stays
            // empty and finishUpload() answers 404 after the body.
            if (dir && QFileInfo(*dir).isDir() && !name.isEmpty() && !name.contains(QLatin1Char('/'))
                && name != QLatin1String("..") && name != QLatin1String(".")) {
                m_uploadTarget = *dir + QLatin1Char('/') + name;
                // The object's address keeps uploads on parallel connections apart. Lying in the
                // target folder, the part file can later take its final name by a rename.
                m_upload = std::make_unique<QFile>(
                    *dir + QStringLiteral("/.upload-part-") + QString::number(reinterpret_cast<quintptr>(this)));
                if (!m_upload->open(QIODevice::WriteOnly | QIODevice::Truncate))
                    m_upload.reset();
            }
        }
        // A client that sent this header may hold its body back until the interim line arrives;
        // the real answer still follows.
        if (m_request.header("expect").value_or(QByteArray()).compare("100-continue", Qt::CaseInsensitive) == 0)
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }

    // Appends one compact JSON object per line. The file is closed again before the answer is
    // written, so a client that has its answer finds the request in the log.
    void logRequest()
    {
        QJsonArray headers;
        // Pairs in an array rather than an object, which keeps the order and any repeated names.
        for (const auto &[key, value] : m_request.headers)
            headers.append(QJsonArray { QString::fromLatin1(key), QString::fromUtf8(value) });
        const QJsonObject line {
            { QStringLiteral("method"), QString::fromLatin1(m_request.method) },
            { QStringLiteral("target"), QString::fromLatin1(m_request.target) },
            { QStringLiteral("path"), QString::fromLatin1(m_request.path) },
            { QStringLiteral("query"), QString::fromLatin1(m_request.query) },
            { QStringLiteral("headers"), headers },
            { QStringLiteral("bodyLength"), m_request.bodyReceived },
        };
        QFile log(m_config.state + QStringLiteral("/requests.log"));
        if (log.open(QIODevice::Append)) {
            log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        }
    }

    // A phone path to a path under the root; none for anything that is not an
    // absolute path without "..".
    std::optional<QString> localPath(const QString &phonePath) const
    {
        // Compares whole path parts, so "/a/../b" is refused while "/a..b" passes. An empty path,
        // as from a missing parameter, is refused too.
        if (!phonePath.startsWith(QLatin1Char('/')) || phonePath.split(QLatin1Char('/')).contains(QLatin1String("..")))
            return std::nullopt;
        // Joins root and phone path and tidies the slashes: root "/srv" with "/a//b/" gives
        // "/srv/a/b".
        return QDir::cleanPath(m_config.root + phonePath);
    }

    // Checks the controls in a fixed order: freeze, PIN, drop, forced answer, and then the real
    // endpoint. The earlier one wins, so a wrong PIN gets its 401 even when another status is
    // forced.
    void respond()
    {
        const QString name = endpoint();
        // A phone that froze: the connection stays open, no answer ever comes.
        if (QFile::exists(m_config.state + QStringLiteral("/freeze")))
            return;
        if (!pinAccepted()) {
            answer(401, "wrong PIN\n");
            return;
        }
        if (QFile::exists(m_config.state + QStringLiteral("/drop-") + name)) {
            // Ends the connection at once, without an answer; the destructor then removes a part
            // file.
            m_socket->abort();
            return;
        }
        if (name == QLatin1String("move")) {
            const QString pattern = readControl(m_config, QStringLiteral("drop-move-from"));
            // Matches anywhere in the path unless the pattern is anchored. The test for emptiness
            // matters, as an empty pattern would match every move.
            if (!pattern.isEmpty() && QRegularExpression(pattern).match(m_request.param("from")).hasMatch()) {
                m_socket->abort();
                return;
            }
        }
        const auto forcedStatus = controlNumber(m_config, QStringLiteral("status-") + name);
        const auto forcedBody = readControlBytes(m_config, QStringLiteral("body-") + name);
        // Either file is enough: a status alone comes with the text "forced status", a body alone
        // with 200.
        if (forcedStatus || forcedBody) {
            // A forced body without a forced status gets here with an open part file, as
            // beginBody() looks at the status file alone.
            if (m_upload) {
                const QString partPath = m_upload->fileName();
                m_upload.reset();
                QFile::remove(partPath);
            }
            answer(static_cast<int>(forcedStatus.value_or(200)), forcedBody.value_or(QByteArray("forced status\n")));
            return;
        }
        const QString path = m_request.param("path");
        // A known name with the wrong method falls through to the 404 at the end.
        if (m_request.method == "GET" && name == QLatin1String("ping"))
            answer(200, "pong\n");
        else if (m_request.method == "GET" && name == QLatin1String("list"))
            list(path);
        else if (m_request.method == "GET" && name == QLatin1String("download"))
            download(path);
        else if (m_request.method == "GET" && name == QLatin1String("zip"))
            zip(path);
        else if (m_request.method == "POST" && name == QLatin1String("upload"))
            finishUpload();
        else if (m_request.method == "GET" && name == QLatin1String("move"))
            move(m_request.param("from"), m_request.param("to"));
        else if (m_request.method == "GET" && name == QLatin1String("mkdir"))
            makeFolder(path);
        else if (m_request.method == "GET" && name == QLatin1String("delete"))
            remove(path);
        else if (m_request.method == "GET" && name == QLatin1String("stat"))
            stat(path);
        else
            answer(404, "no such endpoint\n");
    }

    void list(const QString &phonePath)
    {
        const auto local = localPath(phonePath);
        if (!local || !QFileInfo(*local).isDir()) {
            answer(404, "not a folder\n");
            return;
        }
        // "/a" and "/a/" both give entries such as "/a/x.jpg", and "/" gives "/x.jpg" without a
        // double slash.
        const QString base = phonePath.endsWith(QLatin1Char('/')) ? phonePath : phonePath + QLatin1Char('/');
        QJsonArray entries;
        const QFileInfoList infos = QDir(*local).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &info : infos) {
            // Hides uploads still in progress, including those of other connections.
            if (info.fileName().startsWith(QLatin1String(".upload-part")))
                continue;
            // A folder's size is null, not 0, so a client can tell it from an empty file. Times
            // are milliseconds since the epoch.
            entries.append(QJsonObject {
                { QStringLiteral("name"), info.fileName() },
                { QStringLiteral("path"), base + info.fileName() },
                { QStringLiteral("isDir"), info.isDir() },
                { QStringLiteral("size"), info.isDir() ? QJsonValue() : QJsonValue(info.size()) },
                { QStringLiteral("modified"), info.lastModified().toMSecsSinceEpoch() },
            });
        }
        answer(200, QJsonDocument(entries).toJson(QJsonDocument::Compact), "application/json");
    }

    void download(const QString &phonePath)
    {
        const auto local = localPath(phonePath);
        if (!local || !QFileInfo(*local).isFile()) {
            answer(404, "not a file\n");
            return;
        }
        // False keeps the file: it is the phone's own, not a temporary one.
        sendFile(*local, false);
    }

    void zip(const QString &phonePath)
    {
        const auto local = localPath(phonePath);
        if (!local || !QFileInfo(*local).isDir()) {
            answer(404, "not a folder\n");
            return;
        }
        // Below the state folder, so that archives do not turn up in listings of the root.
        QDir().mkpath(m_config.state + QStringLiteral("/scratch"));
        const QString archivePath = m_config.state + QStringLiteral("/scratch/folder-")
            + QString::number(reinterpret_cast<quintptr>(this)) + QStringLiteral(".zip");
        // Clears a leftover of the same name before packing.
        QFile::remove(archivePath);
        if (!packFolder(*local, archivePath)) {
            answer(500, "cannot pack folder\n");
            return;
        }
        // The archive has served its purpose once sent, so finishAnswer() deletes it.
        sendFile(archivePath, true);
    }

    // Entry names start with the folder's own name, so unpacking the archive
    // into a folder recreates the folder inside it. Stored, not compressed.
    static bool packFolder(const QString &folder, const QString &archivePath)
    {
        int error = 0;
        zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive)
            return false;
        // Relative to the parent: for the folder "/srv/DCIM", the file "/srv/DCIM/a.jpg" gets the
        // entry name "DCIM/a.jpg".
        const QDir base = QFileInfo(folder).dir();
        // The folder gets an entry of its own, so an empty one is recreated as well. The trailing
        // slash marks it as a folder.
        bool ok = zip_dir_add(archive, (base.relativeFilePath(folder) + QLatin1Char('/')).toUtf8().constData(),
                      ZIP_FL_ENC_UTF_8)
            >= 0;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (ok && it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString relative = base.relativeFilePath(info.filePath());
            // Subfolders need entries for the same reason. A link to a folder lands here too, but
            // the iterator does not descend into it.
            if (info.isDir()) {
                ok = zip_dir_add(archive, (relative + QLatin1Char('/')).toUtf8().constData(), ZIP_FL_ENC_UTF_8) >= 0;
                continue;
            }
            // Start 0 and length 0 stand for the whole file. Its content is read when the archive
            // is closed, not here.
            zip_source_t *source = zip_source_file(archive, QFile::encodeName(info.filePath()).constData(), 0, 0);
            if (!source) {
                ok = false;
                break;
            }
            const zip_int64_t index = zip_file_add(archive, relative.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // The archive owns a source only after a successful add; until then it has to be
                // freed here.
                zip_source_free(source);
                ok = false;
                break;
            }
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        if (!ok) {
            // Frees the archive without writing it.
            zip_discard(archive);
            return false;
        }
        // Here the files are read and the archive is written, so an unreadable file shows up as a
        // failure at this point.
        return zip_close(archive) == 0;
    }

    void finishUpload()
    {
        // beginBody() opened no file: the folder or name was unsuitable, or the part file could
        // not be created.
        if (!m_upload) {
            answer(404, "no such folder\n");
            return;
        }
        const QString partPath = m_upload->fileName();
        // Closed before the rename, so that buffered bytes are written out first.
        m_upload->close();
        m_upload.reset();
        if (m_uploadFailed || m_request.bodyReceived != m_request.contentLength) {
            QFile::remove(partPath);
            answer(500, "cannot store\n");
            return;
        }
        // QFile::rename does not overwrite, so an existing file of that name has to go first for
        // an upload to replace it.
        QFile::remove(m_uploadTarget);
        if (!QFile::rename(partPath, m_uploadTarget)) {
            QFile::remove(partPath);
            answer(500, "cannot store\n");
            return;
        }
        answer(200, "stored\n");
    }

    void move(const QString &from, const QString &to)
    {
        const auto source = localPath(from);
        const auto target = localPath(to);
        if (!source || !target || !QFileInfo::exists(*source)) {
            answer(404, "no such item\n");
            return;
        }
        // The rename fails if the target already exists, which gives the 409. The body is the same
        // in both cases, so the status alone tells the outcome.
        answer(QDir().rename(*source, *target) ? 200 : 409, "moved\n");
    }

    void makeFolder(const QString &phonePath)
    {
        const auto local = localPath(phonePath);
        // Creates missing parents as well and succeeds for a folder that already exists, so
        // repeating the request gives 200 again.
        answer(local && QDir().mkpath(*local) ? 200 : 500, "made\n");
    }

    void remove(const QString &phonePath)
    {
        const auto local = localPath(phonePath);
        const QFileInfo info(local.value_or(QString()));
        if (!local || !info.exists()) {
            answer(404, "no such item\n");
            return;
        }
        // A link to a folder is removed as a link; going through it would delete the contents of
        // the folder it points to.
        const bool removed
            = info.isDir() && !info.isSymLink() ? QDir(*local).removeRecursively() : QFile::remove(*local);
        answer(removed ? 200 : 500, "deleted\n");
    }

    void stat(const QString &phonePath)
    {
        const auto local = localPath(phonePath);
        if (!local || !QFileInfo::exists(*local)) {
            answer(404, "not found\n");
            return;
        }
        // The size in bytes as decimal text, for example "1234" and a newline.
        answer(200, QByteArray::number(QFileInfo(*local).size()) + '\n', "text/plain");
    }

    // Always announces the full length, even when a stall or cut then sends less; this lets the
    // client notice the missing bytes.
    void writeHead(int status, qint64 length, const QByteArray &type)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        head += "Content-Type: " + type + "\r\n";
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        head += "\r\n";
        m_socket->write(head);
    }

    // Sends a body held in memory, whereas sendFile() streams one from disk. Both look up the
    // stall and cut controls under the endpoint's name.
    void answer(int status, const QByteArray &body, const QByteArray &type = "text/plain")
    {
        if (QFile::exists(m_config.state + QStringLiteral("/chunked-") + endpoint())) {
            answerChunked(status, body, type);
            return;
        }
        writeHead(status, body.size(), type);
        // A stall past the end is no stall: the answer is whole and the
        // connection serves the next request.
        if (const auto stall = controlNumber(m_config, QStringLiteral("stall-") + endpoint());
            stall && *stall < body.size()) {
            // Nothing more follows and m_awaitDrain stays false, so the answer never finishes and
            // the connection stays open.
            m_socket->write(body.left(*stall));
            return;
        }
        // With a cut of 4, "pong" and its newline lose the last of their 5 bytes. The close waits
        // until the written part has gone out.
        if (const auto cut = controlNumber(m_config, QStringLiteral("cut-") + endpoint()); cut && *cut < body.size()) {
            m_socket->write(body.left(*cut));
            m_socket->disconnectFromHost();
            return;
        }
        m_socket->write(body);
        m_sending.reset();
        m_remaining = 0;
        // From here on, onWritten() finishes the answer when the socket's buffer has run empty.
        m_awaitDrain = true;
        onWritten();
    }

    // The body in chunks of three bytes, with a trailer line.
    void answerChunked(int status, const QByteArray &body, const QByteArray &type)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        out += "Content-Type: " + type + "\r\nTransfer-Encoding: chunked\r\n\r\n";
        // "pong" and its newline go out as chunks of 3 and 2 bytes. An empty body has no chunk
        // except the closing one.
        for (qsizetype at = 0; at < body.size(); at += 3) {
            const QByteArray piece = body.mid(at, 3);
            // The size is hexadecimal, as chunked encoding requires, and counts neither the
            // extension nor the line ends.
            out += QByteArray::number(piece.size(), 16) + ";ext=1\r\n" + piece + "\r\n";
        }
        out += "0\r\nX-Trailer: yes\r\n\r\n";
        m_socket->write(out);
        m_sending.reset();
        m_remaining = 0;
        m_awaitDrain = true;
        onWritten();
    }

    void sendFile(const QString &path, bool removeAfter)
    {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            answer(500, "cannot read\n");
            return;
        }
        writeHead(200, file->size(), "application/octet-stream");
        if (const auto stall = controlNumber(m_config, QStringLiteral("stall-") + endpoint());
            stall && *stall < file->size()) {
            m_socket->write(file->read(*stall));
            return;
        }
        // Set before the file moves into m_sending, after which the local pointer is empty.
        m_remaining = file->size();
        m_cutAfter = controlNumber(m_config, QStringLiteral("cut-") + endpoint());
        m_sending = std::move(file);
        m_removeAfter = removeAfter;
        m_sent = 0;
        m_awaitDrain = true;
        onWritten();
    }

    // Runs on each bytesWritten signal and once directly when an answer starts. It tops up the
    // socket's buffer from the file and calls finishAnswer() when all is out.
    void onWritten()
    {
        // Ignores writes that belong to no finishing answer, such as the interim 100 line or a
        // stalled body.
        if (!m_awaitDrain)
            return;
        constexpr qint64 kHighWater = 4 << 20;
        constexpr qint64 kChunk = 1 << 20;
        // Queues pieces of 1 MiB until about 4 MiB wait in the buffer, so a large file is never
        // wholly in memory.
        while (m_sending && m_remaining > 0 && m_socket->bytesToWrite() < kHighWater) {
            // The cut limits the last piece: with a cut at 1.5 MiB the pieces are 1 MiB, then 0.5
            // MiB, then nothing, which ends the loop.
            qint64 want = std::min(kChunk, m_remaining);
            if (m_cutAfter)
                want = std::min(want, *m_cutAfter - m_sent);
            if (want <= 0)
                break;
            const QByteArray chunk = m_sending->read(want);
            // The file yielded less than announced, so the promised length cannot be met; aborting
            // tells the client.
            if (chunk.isEmpty()) {
                m_socket->abort();
                return;
            }
            m_socket->write(chunk);
            m_remaining -= chunk.size();
            m_sent += chunk.size();
        }
        // A cut at or past the end of the file leaves nothing remaining and counts as a normal
        // answer.
        const bool cut = m_sending && m_cutAfter && m_sent >= *m_cutAfter && m_remaining > 0;
        // Waits for the buffer as well as the file; finishing earlier could close or exit with
        // bytes still unsent.
        if ((m_remaining > 0 && !cut) || m_socket->bytesToWrite() > 0)
            return;
        finishAnswer(cut);
    }

    void finishAnswer(bool cut)
    {
        // First of all, so that later write signals do not finish the same answer twice.
        m_awaitDrain = false;
        if (m_sending) {
            const QString path = m_sending->fileName();
            m_sending.reset();
            if (m_removeAfter)
                QFile::remove(path);
        }
        // A phone whose app stops right after this answer: every connection
        // goes with the process, later ones are refused.
        if (QFile::exists(m_config.state + QStringLiteral("/quit-after-") + endpoint())) {
            // Hands what is still buffered to the system, as the event loop will not do it any
            // more.
            m_socket->flush();
            QCoreApplication::exit(0);
            return;
        }
        if (cut) {
            m_socket->disconnectFromHost();
            return;
        }
        // An early answer: the rest of the body is still coming and is read
        // to the end; closing now would reset the connection under the answer.
        if (m_discardBody)
            return;
        // Unless the client asked to close, the connection stays open for further requests.
        if (m_request.header("connection").value_or(QByteArray()).compare("close", Qt::CaseInsensitive) == 0) {
            m_socket->disconnectFromHost();
            return;
        }
        // Lets process() parse a head again; bytes collected during the answer wait in m_pending.
        m_phase = Phase::head;
        // Handled later, not from inside this write notification.
        QTimer::singleShot(0, this, [this] {
            m_pending += m_socket->readAll();
            // Called even if nothing new was read: a whole request may already lie in m_pending,
            // and no further readyRead would announce it.
            process();
        });
    }

    QTcpSocket *m_socket;
    // A reference, so the Config must outlive every connection.
    const Config &m_config;
    Phase m_phase = Phase::head;
    QByteArray m_pending;
    Request m_request;
    std::unique_ptr<QFile> m_upload;
    QString m_uploadTarget;
    bool m_uploadFailed = false;
    std::unique_ptr<QFile> m_sending;
    bool m_removeAfter = false;
    // Bytes of the file not yet handed to the socket; m_sent counts the other way, for comparison
    // with the cut point.
    qint64 m_remaining = 0;
    qint64 m_sent = 0;
    std::optional<qint64> m_cutAfter;
    bool m_awaitDrain = false;
    bool m_discardBody = false;
    std::optional<qint64> m_holdAfter;
    // Never cleared, so a held connection reads nothing more until it ends.
    bool m_holding = false;
};

// Returns the word after the first occurrence of name, or the fallback if the name is absent or
// comes last.
QString option(const QStringList &args, const QString &name, const QString &fallback = {})
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

// Runs until the event loop ends. Returns 2 for bad usage and 3 if it cannot listen, else the
// loop's exit code.
int serve(const QStringList &args)
{
    // Static because the connections keep a reference to it.
    static Config config;
    config.root = QDir(option(args, QStringLiteral("--root"))).absolutePath();
    config.state = QDir(option(args, QStringLiteral("--state"))).absolutePath();
    config.pin = option(args, QStringLiteral("--pin")).toUtf8();
    // Asks for the names themselves, since an absent folder option has already turned into the
    // current directory above.
    if (!args.contains(QStringLiteral("--root")) || !args.contains(QStringLiteral("--state"))
        || !args.contains(QStringLiteral("--pin"))) {
        std::fprintf(stderr, "usage: companion_server serve --root DIR --state DIR --pin PIN [--port N]\n");
        return 2;
    }
    QDir().mkpath(config.state);
#ifdef __linux__
    // A test that dies without stopping us must not leave us running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    static QTcpServer server;
    // Port 0, the default, lets the system choose a free one, so parallel runs do not collide.
    const auto port = static_cast<quint16>(option(args, QStringLiteral("--port"), QStringLiteral("0")).toUInt());
    if (!server.listen(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server.errorString()));
        return 3;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [] {
        // One signal may stand for several waiting clients, so the queue is emptied. Each
        // Connection deletes itself on disconnect.
        while (QTcpSocket *socket = server.nextPendingConnection())
            new Connection(socket, config);
    });
    // Tells the starting process the port actually in use, and that the server is already
    // listening.
    std::printf("port %u\n", server.serverPort());
    // Output to a pipe is buffered; without the flush, a waiting reader would not see the line.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int announce(const QStringList &args)
{
    const auto port = static_cast<quint16>(option(args, QStringLiteral("--to-port")).toUInt());
    const int interval = option(args, QStringLiteral("--interval-ms"), QStringLiteral("50")).toInt();
    QStringList rest;
    // Starts after the program name and the word "announce".
    for (qsizetype i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--to-port") || args[i] == QLatin1String("--interval-ms")) {
            // Steps over the option's value, which would otherwise be taken for an address or a
            // message.
            ++i;
            continue;
        }
        rest.append(args[i]);
    }
    // The rest must form pairs of address and message. A port that is absent or not a number reads
    // as 0 and is refused too.
    if (port == 0 || rest.isEmpty() || rest.size() % 2 != 0) {
        std::fprintf(stderr, "usage: companion_server announce --to-port PORT [--interval-ms N] FROM MESSAGE...\n");
        return 2;
    }
    for (qsizetype i = 0; i < rest.size(); i += 2) {
        const QHostAddress from(rest[i]);
        // Checked pair by pair, so the messages before a refused address have already been sent.
        if (from.isNull() || !from.isLoopback() || from.protocol() != QAbstractSocket::IPv4Protocol) {
            std::fprintf(stderr, "refusing to send from %s: not an IPv4 loopback address\n", qPrintable(rest[i]));
            return 2;
        }
        QUdpSocket socket;
        // Binding to the address makes it the sender the receiver sees; port 0 takes any free one.
        if (!socket.bind(from, 0)) {
            std::fprintf(stderr, "cannot bind %s: %s\n", qPrintable(rest[i]), qPrintable(socket.errorString()));
            return 3;
        }
        const QString &message = rest[i + 1];
        // The base64 form carries payloads that are not valid UTF-8; 7 is the length of the
        // prefix.
        const QByteArray payload = message.startsWith(QLatin1String("base64:"))
            ? QByteArray::fromBase64(message.mid(7).toLatin1())
            : message.toUtf8();
        socket.writeDatagram(payload, QHostAddress::LocalHost, port);
        // Pauses between messages but not after the last: three messages at 50 ms take two pauses,
        // 100 ms.
        if (i + 2 < rest.size())
            QThread::msleep(static_cast<unsigned long>(interval));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Empty when no argument is given, which leads to the usage text below.
    const QString mode = args.value(1);
    if (mode == QLatin1String("serve"))
        return serve(args);
    if (mode == QLatin1String("announce"))
        return announce(args);
    std::fprintf(stderr, "usage: companion_server serve|announce ... (see README.md)\n");
    return 2;
}
