#pragma once

// A platform-tools archive built on the spot and a small HTTP server on
// 127.0.0.1 that serves it, for tests of the download.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <zip.h>

namespace tarnwick::test {

struct ZipEntry {
    QString name; // a trailing "/" makes a folder entry
    QByteArray content;
};

// Builds an archive with libzip, names taken exactly as given.
inline QByteArray makeZip(const QList<ZipEntry> &entries)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.zip")));
    int error = 0;
    zip_t *archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        qFatal("zip_open failed: %d", error);
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        if (name.endsWith('/')) {
            zip_dir_add(archive, name.chopped(1).constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // libzip reads the data at zip_close; the entries outlive it.
        zip_source_t *source
            = zip_source_buffer(archive, entry.content.constData(), zip_uint64_t(entry.content.size()), 0);
        if (!source || zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0)
            qFatal("zip_file_add failed for %s: %s", name.constData(), zip_strerror(archive));
    }
    if (zip_close(archive) != 0)
        qFatal("zip_close failed");
    QFile file(QFile::decodeName(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

inline QList<ZipEntry> toolsArchive(const QByteArray &version, const QString &extraFile)
{
    return { { QStringLiteral("platform-tools/"), {} },
        { QStringLiteral("platform-tools/adb"), "#!/bin/sh\necho " + version + "\n" },
        { QStringLiteral("platform-tools/NOTICE.txt"), "notice " + version },
        { QStringLiteral("platform-tools/lib64/") + extraFile, version } };
}

// A minimal HTTP/1.1 server on 127.0.0.1 with one canned answer per path.
class HttpServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        bool chunked = false; // no Content-Length, Transfer-Encoding: chunked
        QByteArray location; // for redirects
    };

    HttpServer()
    {
        if (!m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
            qFatal("cannot listen on 127.0.0.1");
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    void set(const QByteArray &path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    QUrl url(const QByteArray &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) + QString::fromUtf8(path));
    }
    quint16 port() const { return m_server.serverPort(); }
    const QList<QByteArray> &requested() const { return m_requested; }

private:
    void serve(QTcpSocket *socket)
    {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (!buffer->contains("\r\n\r\n"))
                return;
            const QByteArray path = buffer->split(' ').value(1);
            buffer->clear();
            m_requested.append(path);
            answer(socket, m_answers.value(path, Answer { 404, "not here" }));
        });
    }

    // The body goes out in three pieces with pauses, so the client sees several.
    void answer(QTcpSocket *socket, const Answer &answer)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nConnection: close\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        head += answer.chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                               : "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        socket->write(head + "\r\n");
        const qsizetype third = answer.body.size() / 3 + 1;
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < answer.body.size(); at += third)
            pieces << answer.body.mid(at, third);
        int delay = 0;
        for (const QByteArray &piece : pieces) {
            delay += 30;
            QTimer::singleShot(delay, socket, [socket, piece, chunked = answer.chunked] {
                socket->write(chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece);
            });
        }
        QTimer::singleShot(delay + 30, socket, [socket, chunked = answer.chunked] {
            if (chunked)
                socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QByteArray, Answer> m_answers;
    QList<QByteArray> m_requested;
};

} // namespace tarnwick::test
