#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <ctime>
#include <exception>
#include <optional>
#include <stdexcept>

namespace tarnwick::test {

// Runs a coroutine to completion in a fresh event loop. Throws when it does not
// finish within `timeoutMs`, or when the loop stopped turning while it ran (a
// blocking call on the interface thread).
struct LoopStats {
    qint64 elapsedMs = 0;
    int ticks = 0;
    // The longest time the loop went without turning (a 5 ms timer's gaps).
    qint64 longestStallMs = 0;
};

namespace detail {
void runLoopUntil(QEventLoop &loop, const bool &done, int timeoutMs, LoopStats &stats);
}

template <typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 10000, LoopStats *statsOut = nullptr)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    LoopStats stats;
    detail::runLoopUntil(loop, done, timeoutMs, stats);
    if (statsOut)
        *statsOut = stats;
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Turns the event loop for `ms` milliseconds.
// Every item under a folder, hidden ones too, links not followed: relative
// path -> content, or "<dir>" for a folder (or a link to one).
QMap<QString, QByteArray> snapshot(const QString &root);

void spinFor(int ms);

// Turns the event loop until `condition` holds or `timeoutMs` passes.
template <typename F> bool spinUntil(F condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        spinFor(5);
    }
    return true;
}

// A temporary HOME (and XDG folders under it) for the life of the object.
// Sets TZ for the life of the object.
class Zone {
public:
    explicit Zone(const QByteArray &zone)
        : m_old(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~Zone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    Zone(const Zone &) = delete;
    Zone &operator=(const Zone &) = delete;

private:
    QByteArray m_old;
    bool m_had;
};

class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// Sets an environment variable (or unsets it, for none) for the life of the object.
class EnvGuard {
public:
    EnvGuard(const char *name, const std::optional<QByteArray> &value)
        : m_name(name)
        , m_old(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~EnvGuard() { set(m_old); }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(m_name.constData(), *value);
        else
            qunsetenv(m_name.constData());
    }
    QByteArray m_name;
    std::optional<QByteArray> m_old;
};

// Drives tests/fakes/fake_adb: a temporary configuration folder, exported
// as FAKE_ADB_HOME for the life of the object.
class FakeAdb {
public:
    FakeAdb();
    ~FakeAdb();

    static QString executable();
    QString home() const { return m_dir.path(); }

    struct Phone {
        QString serial;
        QString state = QStringLiteral("device");
        QString model;
        QString serialno;
        QStringList packages;
    };
    // Returns the phone's folder.
    QString addPhone(const Phone &phone);
    void setDevicesOutput(const QByteArray &raw);
    void fail(const QString &key, int exitCode, const QString &standardError, const QString &standardOutput = {});
    void clearFailure(const QString &key);
    // Every argument list the fake received, oldest first.
    QList<QStringList> log() const;
    void clearLog();

    // The folder that is the phone's "/sdcard" (and "/storage/emulated/0").
    QString storage(const QString &serial) const;
    // Where any absolute phone path lies here; "/storage/XXXX-XXXX/..." (a
    // card or USB drive) is in another folder than the shared storage.
    QString hostPath(const QString &serial, const QString &devicePath) const;
    // The command (a failure key: "shell-mv") does its work, then answers only
    // after `seconds`, as a phone that is slow to report back; 0 ends it.
    void answerLate(const QString &key, int seconds);
    // A phone that mixes both output streams, ends lines with CR LF and
    // always exits 0 from `shell`, like devices without the shell protocol.
    void dropShellProtocol(const QString &serial);
    // `push` or `pull` dies once `percent` of the bytes are copied: exit 1 with
    // the partial copy removed, or (killed) by a signal leaving it behind.
    void cutTransfer(const QString &verb, int percent, bool killed = false);
    // The same cut with adb's last words on standard output (a phone that was
    // unplugged, a full disk); keepPartial leaves the partial copy behind.
    void cutTransfer(const QString &verb, int percent, const QString &lastWords, bool keepPartial);
    // `push` or `pull` copies at most this many bytes per second.
    void slowTransfer(const QString &verb, qint64 bytesPerSecond);
    void clearTransferTrouble(const QString &verb);

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_previous;
};

} // namespace tarnwick::test

#include "core/models/file_entry.h"
#include "core/models/remote_device.h"

#include <QTest>

// Readable failure messages for QCOMPARE on the shared value types.
namespace tarnwick {
inline char *toString(const RemoteDevice &device)
{
    return QTest::toString(describe(device));
}
inline char *toString(const FileEntry &entry)
{
    return QTest::toString(describe(entry));
}
} // namespace tarnwick
