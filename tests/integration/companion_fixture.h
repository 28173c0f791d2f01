#pragma once

// Drives tests/fakes/companion_server: a served phone folder and a state folder
// (request log, switches) in temporary folders, on 127.0.0.1.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace tarnwick::test {

class CompanionServer {
public:
    static QString executable() { return QStringLiteral(TARNWICK_COMPANION_SERVER); }

    explicit CompanionServer(QString pin = QStringLiteral("1234"))
        : m_pin(std::move(pin))
    {
        QDir(m_root.path()).mkpath(QStringLiteral("storage/emulated/0"));
    }
    ~CompanionServer() { stop(); }

    // Starts serving, on `port` (0: a free one; a phone that comes back keeps
    // its address); false when the program did not come up.
    bool start(quint16 port = 0)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(executable(),
            { QStringLiteral("serve"), QStringLiteral("--root"), m_root.path(), QStringLiteral("--state"),
                m_state.path(), QStringLiteral("--pin"), m_pin, QStringLiteral("--port"), QString::number(port) });
        if (!m_process->waitForStarted(5000))
            return false;
        QByteArray line;
        while (!line.contains('\n') && m_process->waitForReadyRead(5000))
            line += m_process->readAllStandardOutput();
        if (!line.startsWith("port "))
            return false;
        m_port = static_cast<quint16>(line.mid(5).trimmed().toUInt());
        return m_port != 0;
    }

    // Abrupt stop: the process is killed, its sockets closed by the system.
    void stop()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }

    quint16 port() const { return m_port; }
    // Whether the program is still serving.
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Where a phone path lives on disk.
    QString local(const QString &phonePath) const { return m_root.path() + phonePath; }

    void writePhoneFile(const QString &phonePath, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(local(phonePath)).path());
        QFile file(local(phonePath));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    void setSwitch(const QString &name, const QByteArray &value) const
    {
        QFile file(m_state.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(value);
    }
    void clearSwitch(const QString &name) const { QFile::remove(m_state.filePath(name)); }

    // Every request the server received, oldest first.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> list;
        QFile log(m_state.filePath(QStringLiteral("requests.log")));
        if (!log.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (!line.isEmpty())
                list.append(QJsonDocument::fromJson(line).object());
        }
        return list;
    }
    void clearLog() const { QFile::remove(m_state.filePath(QStringLiteral("requests.log"))); }

    // The values of a header in one logged request (names compared case-insensitively).
    static QStringList headerValues(const QJsonObject &request, const QString &name)
    {
        QStringList values;
        for (const QJsonValue &pair : request.value(QLatin1String("headers")).toArray()) {
            if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
                values.append(pair.toArray().at(1).toString());
        }
        return values;
    }

private:
    QString m_pin;
    QTemporaryDir m_root;
    QTemporaryDir m_state;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

// Starts the announcer: each (from, message) pair is one datagram sent to
// 127.0.0.1:port from the loopback address `from`.
inline std::unique_ptr<QProcess> startAnnouncer(
    quint16 port, const QList<std::pair<QString, QByteArray>> &datagrams, int intervalMs = 50)
{
    QStringList args { QStringLiteral("announce"), QStringLiteral("--to-port"), QString::number(port),
        QStringLiteral("--interval-ms"), QString::number(intervalMs) };
    for (const auto &[from, message] : datagrams)
        args << from << QStringLiteral("base64:") + QString::fromLatin1(message.toBase64());
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(CompanionServer::executable(), args);
    return process;
}

// A loopback port on which nothing listens (it was free a moment ago).
inline quint16 unusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace tarnwick::test
