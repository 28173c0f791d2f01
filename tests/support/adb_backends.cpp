#include "support/adb_backends.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <map>

namespace tarnwick::test {

namespace {

void writeBytes(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(content);
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        lines.append(QString::fromUtf8(line));
    }
    return lines;
}

// The emulated phone's log escapes "\" and control bytes.
QString unescaped(const QString &line)
{
    QByteArray bytes;
    const QByteArray raw = line.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
            bytes += char(raw.mid(i + 2, 2).toInt(nullptr, 16));
            i += 3;
        } else {
            bytes += raw[i];
        }
    }
    return QString::fromUtf8(bytes);
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return probe.serverPort();
}

// ---- over the fake adb

class FakeBackend final : public AdbBackend {
public:
    bool real() const override { return false; }
    QString adbPath() const override { return FakeAdb::executable(); }

    QString addPhone(const PhoneSettings &settings) override
    {
        const QString state = settings.state;
        const QString dir
            = m_fake.addPhone({ settings.name, state, settings.model, settings.serialno, settings.packages });
        for (auto it = settings.properties.cbegin(); it != settings.properties.cend(); ++it)
            writeBytes(dir + QStringLiteral("/prop/") + it.key(), it.value().toUtf8());
        if (!settings.shellProtocol)
            m_fake.dropShellProtocol(settings.name);
        m_fake.storage(settings.name);
        return settings.name;
    }

    QString storage(const QString &serial) const override { return m_fake.storage(serial); }

    QString hostPath(const QString &serial, const QString &phonePath) const override
    {
        for (const QString &prefix : { QStringLiteral("/sdcard"), QStringLiteral("/storage/emulated/0") }) {
            if (phonePath == prefix || phonePath.startsWith(prefix + QLatin1Char('/')))
                return storage(serial) + phonePath.mid(prefix.size());
        }
        return m_fake.home() + QStringLiteral("/phones/") + serial + QStringLiteral("/root") + phonePath;
    }

    void setPhoneFile(const QString &serial, const QString &name, const QByteArray &content) override
    {
        writeBytes(m_fake.home() + QStringLiteral("/phones/") + serial + QLatin1Char('/') + name, content);
    }

    void slowTransfer(const QString &, const QString &verb, qint64 bytesPerSecond) override
    {
        m_fake.slowTransfer(verb, bytesPerSecond);
    }
    void cutTransfer(const QString &, const QString &verb, int percent, qint64, bool cutOff) override
    {
        m_fake.cutTransfer(verb, percent, cutOff);
    }
    void clearTransferTrouble(const QString &, const QString &verb) override { m_fake.clearTransferTrouble(verb); }

    void linger(const QString &, const QString &key, int seconds) override
    {
        writeBytes(m_fake.home() + QStringLiteral("/linger/shell-") + key, QByteArray::number(seconds));
    }
    void clearLinger(const QString &, const QString &key) override
    {
        QFile::remove(m_fake.home() + QStringLiteral("/linger/shell-") + key);
    }
    bool lingeringEnded(const QString &, const QString &key) const override
    {
        QFile file(m_fake.home() + QStringLiteral("/linger/shell-") + key + QStringLiteral(".pid"));
        const qint64 pid = file.open(QIODevice::ReadOnly) ? file.readAll().toLongLong() : 0;
        return pid > 0 && ::kill(pid_t(pid), 0) != 0;
    }

    QStringList phoneCommands(const QString &serial) const override
    {
        QStringList commands;
        for (const QStringList &run : m_fake.log()) {
            if (run.size() > 3 && run[0] == QLatin1String("-s") && run[1] == serial
                && (run[2] == QLatin1String("shell") || run[2] == QLatin1String("exec-out")))
                commands.append(run.mid(3).join(QLatin1Char(' ')));
        }
        return commands;
    }

private:
    FakeAdb m_fake;
};

// ---- over the real adb client and emulated phones

class RealBackend final : public AdbBackend {
public:
    explicit RealBackend(PrivateAdbServer *server)
        : m_server(server)
    {
    }

    ~RealBackend() override
    {
        // Nothing of this test stays listed for the next one: every device of
        // the private server is one of these phones, or at their addresses.
        m_server->run({ QStringLiteral("disconnect") }, 5000);
    }

    bool real() const override { return true; }
    QString adbPath() const override { return m_server->adb(); }

    QString addPhone(const PhoneSettings &settings) override
    {
        const QString folder = m_dir.filePath(settings.name.isEmpty() ? QStringLiteral("phone") : settings.name);
        QDir().mkpath(folder);
        if (!settings.model.isEmpty())
            writeBytes(folder + QStringLiteral("/model"), settings.model.toUtf8());
        if (!settings.serialno.isEmpty())
            writeBytes(folder + QStringLiteral("/serialno"), settings.serialno.toUtf8());
        writeBytes(folder + QStringLiteral("/packages"), settings.packages.join(QLatin1Char('\n')).toUtf8());
        for (auto it = settings.properties.cbegin(); it != settings.properties.cend(); ++it)
            writeBytes(folder + QStringLiteral("/prop/") + it.key(), it.value().toUtf8());
        if (!settings.shellProtocol)
            writeBytes(folder + QStringLiteral("/no_shell_protocol"), {});
        // Offline: a phone that was there and went away.
        const bool offline = settings.state == QLatin1String("offline");
        if (!offline && settings.state != QLatin1String("device"))
            writeBytes(folder + QStringLiteral("/state"), settings.state.toUtf8());

        auto phone = std::make_unique<EmulatedPhone>(folder);
        QString why;
        if (!phone->start(&why))
            throw std::runtime_error(why.toStdString());
        const QString serial = phone->serial();
        m_phones[serial] = std::move(phone);
        m_server->run({ QStringLiteral("connect"), serial });
        const QString settled = offline ? QStringLiteral("device") : settings.state;
        if (!m_server->waitForState(serial, settled))
            throw std::runtime_error("the emulated phone " + serial.toStdString() + " did not become "
                + settled.toStdString() + " but " + m_server->stateOf(serial).toStdString());
        if (offline) {
            writeBytes(folder + QStringLiteral("/unplugged"), {});
            if (!m_server->waitForState(serial, QStringLiteral("offline")))
                throw std::runtime_error("the unplugged phone " + serial.toStdString() + " is still listed as "
                    + m_server->stateOf(serial).toStdString());
        }
        return serial;
    }

    QString folderOf(const QString &serial) const
    {
        const auto found = m_phones.find(serial);
        if (found == m_phones.end())
            throw std::runtime_error("no emulated phone " + serial.toStdString());
        return found->second->folder();
    }

    QString storage(const QString &serial) const override
    {
        return folderOf(serial) + QStringLiteral("/root/storage/emulated/0");
    }

    QString hostPath(const QString &serial, const QString &phonePath) const override
    {
        return folderOf(serial) + QStringLiteral("/root") + QDir::cleanPath(QLatin1Char('/') + phonePath);
    }

    void setPhoneFile(const QString &serial, const QString &name, const QByteArray &content) override
    {
        writeBytes(folderOf(serial) + QLatin1Char('/') + name, content);
    }

    void slowTransfer(const QString &serial, const QString &verb, qint64 bytesPerSecond) override
    {
        writeBytes(folderOf(serial) + QStringLiteral("/slow/") + verb, QByteArray::number(bytesPerSecond));
    }
    void cutTransfer(const QString &serial, const QString &verb, int percent, qint64 size, bool cutOff) override
    {
        writeBytes(folderOf(serial) + QStringLiteral("/cut/") + verb,
            QByteArray::number(size * percent / 100) + (cutOff ? " drop" : ""));
    }
    void clearTransferTrouble(const QString &serial, const QString &verb) override
    {
        QFile::remove(folderOf(serial) + QStringLiteral("/slow/") + verb);
        QFile::remove(folderOf(serial) + QStringLiteral("/cut/") + verb);
    }

    void linger(const QString &serial, const QString &key, int seconds) override
    {
        writeBytes(folderOf(serial) + QStringLiteral("/linger/") + key, QByteArray::number(seconds));
    }
    void clearLinger(const QString &serial, const QString &key) override
    {
        QFile::remove(folderOf(serial) + QStringLiteral("/linger/") + key);
    }
    bool lingeringEnded(const QString &serial, const QString &key) const override
    {
        const QString mark = QStringLiteral("closed by the host: ") + key;
        const QStringList lines = readLines(folderOf(serial) + QStringLiteral("/log"));
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(mark); });
    }

    QStringList phoneCommands(const QString &serial) const override
    {
        QStringList commands;
        for (const QString &line : readLines(folderOf(serial) + QStringLiteral("/log"))) {
            if (line.startsWith(QLatin1String("shell")) || line.startsWith(QLatin1String("exec:")))
                commands.append(unescaped(line.section(QLatin1Char(':'), 1)));
        }
        return commands;
    }

private:
    PrivateAdbServer *m_server;
    QTemporaryDir m_dir;
    std::map<QString, std::unique_ptr<EmulatedPhone>> m_phones;
};

} // namespace

QStringList AdbBackend::chosen()
{
    const QString wanted = qEnvironmentVariable("TARNWICK_ADB_BACKEND");
    if (wanted == QLatin1String("fake") || wanted == QLatin1String("real"))
        return { wanted };
    return { QStringLiteral("fake"), QStringLiteral("real") };
}

std::unique_ptr<AdbBackend> AdbBackend::make(const QString &name, QString *why)
{
    if (name == QLatin1String("fake"))
        return std::make_unique<FakeBackend>();
    // The emulated phone's commands are toybox's.
    if (QStandardPaths::findExecutable(QStringLiteral("toybox")).isEmpty()) {
        *why = QStringLiteral("toybox, the emulated phone's command set, is not installed");
        return nullptr;
    }
    PrivateAdbServer *server = PrivateAdbServer::shared(why);
    if (!server)
        return nullptr;
    return std::make_unique<RealBackend>(server);
}

// ---- PrivateAdbServer

PrivateAdbServer *PrivateAdbServer::shared(QString *why)
{
    static std::unique_ptr<PrivateAdbServer> server;
    static QString failure;
    if (!server && failure.isEmpty()) {
        std::unique_ptr<PrivateAdbServer> started(new PrivateAdbServer);
        if (started->start(&failure))
            server = std::move(started);
    }
    if (!server && why)
        *why = failure;
    return server.get();
}

bool PrivateAdbServer::start(QString *why)
{
    m_adb = QStandardPaths::findExecutable(QStringLiteral("adb"));
    if (m_adb.isEmpty()) {
        *why = QStringLiteral("the real adb client is not installed (scripts/setup installs it)");
        return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        if (m_port == 0 || m_port == 5037)
            continue;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ANDROID_ADB_SERVER_PORT"), QString::number(m_port));
        // Its keys in a folder of its own; no USB, no emulator ports, no mDNS.
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("ANDROID_USER_HOME"), m_home.filePath(QStringLiteral(".android")));
        environment.insert(QStringLiteral("ADB_MDNS"), QStringLiteral("0"));
        environment.insert(QStringLiteral("ADB_USB"), QStringLiteral("0"));
        environment.insert(QStringLiteral("ADB_EMU"), QStringLiteral("0"));
        m_guard = std::make_unique<QProcess>();
        m_guard->setProcessEnvironment(environment);
        m_guard->setStandardInputFile(QProcess::nullDevice());
        m_guard->setStandardOutputFile(m_home.filePath(QStringLiteral("server.log")));
        m_guard->setStandardErrorFile(m_home.filePath(QStringLiteral("server.log")), QIODevice::Append);
        m_guard->start(EmulatedPhone::executable(),
            { QStringLiteral("guard"), m_adb, QStringLiteral("nodaemon"), QStringLiteral("server") });
        if (!m_guard->waitForStarted(5000)) {
            *why = QStringLiteral("cannot start the guard of the adb server: ") + m_guard->errorString();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        bool listening = false;
        while (!listening && clock.elapsed() < 10000 && m_guard->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), m_port);
            listening = probe.waitForConnected(200);
            if (!listening)
                QThread::msleep(50);
        }
        if (!listening) {
            m_guard.reset();
            continue; // the port was taken meanwhile
        }
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(m_port));
        if (run({ QStringLiteral("devices") }).exitCode == 0)
            return true;
        m_guard.reset();
    }
    *why = QStringLiteral("the private adb server did not start (see its log in %1)").arg(m_home.path());
    m_home.setAutoRemove(false);
    return false;
}

PrivateAdbServer::~PrivateAdbServer()
{
    if (m_guard && m_guard->state() != QProcess::NotRunning) {
        m_guard->terminate(); // the guard ends the server by its pid
        if (!m_guard->waitForFinished(5000))
            m_guard->kill();
    }
}

PrivateAdbServer::Outcome PrivateAdbServer::run(const QStringList &arguments, int timeoutMs) const
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(m_adb, arguments);
    Outcome outcome;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        outcome.output = QStringLiteral("adb %1 did not end in time").arg(arguments.join(QLatin1Char(' ')));
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return outcome;
}

QString PrivateAdbServer::stateOf(const QString &serial) const
{
    const QStringList lines = run({ QStringLiteral("devices") }, 5000).output.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList words = line.simplified().split(QLatin1Char(' '));
        if (words.size() >= 2 && words[0] == serial)
            return words[1];
    }
    return {};
}

bool PrivateAdbServer::waitForState(const QString &serial, const QString &state, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (stateOf(serial) == state)
            return true;
        QThread::msleep(30);
    }
    return false;
}

// ---- EmulatedPhone

EmulatedPhone::EmulatedPhone(QString folder)
    : m_folder(std::move(folder))
{
}

EmulatedPhone::~EmulatedPhone()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000))
            m_process->kill();
        m_process->waitForFinished(3000);
    }
}

QString EmulatedPhone::executable()
{
    return QStringLiteral(TARNWICK_EMULATED_PHONE);
}

bool EmulatedPhone::start(QString *why)
{
    m_process = std::make_unique<QProcess>();
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(executable(), { QStringLiteral("--phone"), m_folder });
    QElapsedTimer clock;
    clock.start();
    QByteArray said;
    while (!said.contains('\n') && clock.elapsed() < 5000 && m_process->state() != QProcess::NotRunning) {
        m_process->waitForReadyRead(100);
        said += m_process->readAllStandardOutput();
    }
    const QByteArray line = said.left(said.indexOf('\n')).trimmed();
    if (!line.startsWith("port ")) {
        *why = QStringLiteral("the emulated phone did not start: ")
            + QString::fromUtf8(said + m_process->readAllStandardError());
        return false;
    }
    m_port = quint16(line.mid(5).toUInt());
    return true;
}

} // namespace tarnwick::test
