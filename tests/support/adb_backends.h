#pragma once

// The two ways a test reaches a phone over adb: the fake adb
// (tests/fakes/fake_adb), or Debian's real adb client through a private adb
// server connected to emulated phones (tests/fakes/emulated_phone) over TCP,
// as to phones in wireless debugging. A case written against AdbBackend runs
// the same on both, and the two must agree.

#include "support/test_support.h"

#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

namespace tarnwick::test {

struct PhoneSettings {
    QString name; // the fake's serial; the emulated phone's folder
    QString model;
    QString serialno; // what getprop ro.serialno says; none when empty
    QStringList packages;
    QMap<QString, QString> properties; // getprop NAME
    bool shellProtocol = true;
    QString state = QStringLiteral("device"); // or "unauthorized", "offline"
};

class AdbBackend {
public:
    virtual ~AdbBackend() = default;

    virtual bool real() const = 0;
    virtual QString adbPath() const = 0;
    // Attaches a phone; the serial adb lists it under.
    virtual QString addPhone(const PhoneSettings &settings) = 0;
    // The folder that is the phone's /sdcard (and /storage/emulated/0).
    virtual QString storage(const QString &serial) const = 0;
    // Where any absolute phone path is on this computer.
    virtual QString hostPath(const QString &serial, const QString &phonePath) const = 0;
    // A file of the phone's settings (ip_addr_wlan0, ip_route, ...), the same name on both.
    virtual void setPhoneFile(const QString &serial, const QString &name, const QByteArray &content) = 0;
    // `push` or `pull` at most this many bytes a second.
    virtual void slowTransfer(const QString &serial, const QString &verb, qint64 bytesPerSecond) = 0;
    // `push` or `pull` of a file of `size` bytes ends after `percent` of it
    // is copied: the fake adb exits there, the emulated phone ends the
    // stream. Cut off, the fake adb is killed and the phone cuts its
    // connection, as a cable pulled out.
    virtual void cutTransfer(const QString &serial, const QString &verb, int percent, qint64 size, bool cutOff = false)
        = 0;
    virtual void clearTransferTrouble(const QString &serial, const QString &verb) = 0;
    // The phone command whose first word (or first two) is `key` stays at
    // work this long after its output.
    virtual void linger(const QString &serial, const QString &key, int seconds) = 0;
    virtual void clearLinger(const QString &serial, const QString &key) = 0;
    // After a lingering command began: whether it has ended since (its adb
    // process, or its stream on the phone).
    virtual bool lingeringEnded(const QString &serial, const QString &key) const = 0;
    // The phone-side command lines it was given, oldest first, as the phone
    // received them (for the fake: its argument words joined by blanks).
    virtual QStringList phoneCommands(const QString &serial) const = 0;

    // "fake" or "real", from TARNWICK_ADB_BACKEND; both when it is not set.
    static QStringList chosen();
    // Null, with `why` filled, when this backend cannot run here.
    static std::unique_ptr<AdbBackend> make(const QString &name, QString *why);
};

// Debian's (or Homebrew's) adb client with a server of its own: on a free
// port (never 5037) with its keys in a temporary folder, started through the
// emulated phone's guard so that it ends with this process, crash or not.
// While it lives, ANDROID_ADB_SERVER_PORT sends every adb client of this
// process (and the application's) to it.
class PrivateAdbServer {
public:
    // Started on first use, ended when the process exits.
    static PrivateAdbServer *shared(QString *why);
    ~PrivateAdbServer();

    QString adb() const { return m_adb; }
    quint16 port() const { return m_port; }
    struct Outcome {
        int exitCode = -1;
        QString output; // standard output, then standard error
    };
    // Runs the client to its end, with an empty standard input.
    Outcome run(const QStringList &arguments, int timeoutMs = 20000) const;
    // The state column `adb devices` shows for the serial; empty when not listed.
    QString stateOf(const QString &serial) const;
    bool waitForState(const QString &serial, const QString &state, int timeoutMs = 10000) const;

private:
    PrivateAdbServer() = default;
    bool start(QString *why);

    QString m_adb;
    quint16 m_port = 0;
    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_guard;
};

// One emulated phone: its process, listening on a free 127.0.0.1 port.
class EmulatedPhone {
public:
    // The folder holds the phone's settings; its "root" folder is the phone's "/".
    explicit EmulatedPhone(QString folder);
    ~EmulatedPhone();
    bool start(QString *why);
    QString folder() const { return m_folder; }
    quint16 port() const { return m_port; }
    QString serial() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    static QString executable();

private:
    QString m_folder;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

} // namespace tarnwick::test
