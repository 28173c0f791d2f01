#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace tarnwick::test {

namespace detail {

void runLoopUntil(QEventLoop &loop, const bool &done, int timeoutMs, LoopStats &stats)
{
    if (done)
        return;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    qint64 lastTick = 0;
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        ++stats.ticks;
        const qint64 now = elapsed.elapsed();
        stats.longestStallMs = std::max(stats.longestStallMs, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    bool timedOut = false;
    QTimer::singleShot(timeoutMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    stats.elapsedMs = elapsed.elapsed();
    stats.longestStallMs = std::max(stats.longestStallMs, stats.elapsedMs - lastTick);
    if (timedOut && !done)
        throw std::runtime_error("coroutine did not finish in time");
    // A task that took a while but let no timer fire blocked the loop.
    if (stats.elapsedMs > 200 && stats.ticks == 0)
        throw std::runtime_error("the event loop did not turn while the coroutine ran");
}

} // namespace detail

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TempHome::TempHome()
{
    const QByteArray names[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "USERPROFILE",
        "ANDROID_HOME", "ANDROID_SDK_ROOT" };
    for (const QByteArray &name : names) {
        std::optional<QByteArray> old;
        if (qEnvironmentVariableIsSet(name.constData()))
            old = qgetenv(name.constData());
        m_saved.append({ name, old });
    }
    const QString home = m_dir.path();
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    qunsetenv("USERPROFILE");
    // adb is looked for under these as well.
    qunsetenv("ANDROID_HOME");
    qunsetenv("ANDROID_SDK_ROOT");
}

TempHome::~TempHome()
{
    for (const auto &[name, value] : m_saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

FakeAdb::FakeAdb()
{
    if (qEnvironmentVariableIsSet("FAKE_ADB_HOME"))
        m_previous = qgetenv("FAKE_ADB_HOME");
    qputenv("FAKE_ADB_HOME", QFile::encodeName(m_dir.path()));
    QDir(m_dir.path()).mkpath(QStringLiteral("phones"));
    QDir(m_dir.path()).mkpath(QStringLiteral("fail"));
}

FakeAdb::~FakeAdb()
{
    if (m_previous)
        qputenv("FAKE_ADB_HOME", *m_previous);
    else
        qunsetenv("FAKE_ADB_HOME");
}

QString FakeAdb::executable()
{
    return QStringLiteral(TARNWICK_FAKE_ADB);
}

static void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(content);
}

QString FakeAdb::addPhone(const Phone &phone)
{
    const QString dir = home() + QStringLiteral("/phones/") + phone.serial;
    QDir().mkpath(dir);
    writeFile(dir + QStringLiteral("/state"), phone.state.toUtf8());
    if (!phone.model.isEmpty())
        writeFile(dir + QStringLiteral("/model"), phone.model.toUtf8());
    if (!phone.serialno.isEmpty())
        writeFile(dir + QStringLiteral("/serialno"), phone.serialno.toUtf8());
    writeFile(dir + QStringLiteral("/packages"), phone.packages.join(QLatin1Char('\n')).toUtf8());
    return dir;
}

void FakeAdb::setDevicesOutput(const QByteArray &raw)
{
    writeFile(home() + QStringLiteral("/devices_output"), raw);
}

void FakeAdb::fail(const QString &key, int exitCode, const QString &standardError, const QString &standardOutput)
{
    writeFile(home() + QStringLiteral("/fail/") + key, QByteArray::number(exitCode) + "\n" + standardError.toUtf8());
    writeFile(home() + QStringLiteral("/fail/") + key + QStringLiteral(".stdout"), standardOutput.toUtf8());
}

void FakeAdb::clearFailure(const QString &key)
{
    QFile::remove(home() + QStringLiteral("/fail/") + key);
    QFile::remove(home() + QStringLiteral("/fail/") + key + QStringLiteral(".stdout"));
}

QList<QStringList> FakeAdb::log() const
{
    QList<QStringList> runs;
    QFile file(home() + QStringLiteral("/log"));
    if (!file.open(QIODevice::ReadOnly))
        return runs;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        QStringList arguments;
        for (const QJsonValue &value : QJsonDocument::fromJson(line).array())
            arguments.append(value.toString());
        runs.append(arguments);
    }
    return runs;
}

void FakeAdb::clearLog()
{
    QFile::remove(home() + QStringLiteral("/log"));
}

QString FakeAdb::storage(const QString &serial) const
{
    const QString dir = home() + QStringLiteral("/phones/") + serial + QStringLiteral("/storage");
    QDir().mkpath(dir);
    return dir;
}

QString FakeAdb::hostPath(const QString &serial, const QString &devicePath) const
{
    for (const QLatin1String prefix : { QLatin1String("/sdcard"), QLatin1String("/storage/emulated/0") }) {
        if (devicePath == prefix || devicePath.startsWith(prefix + QLatin1Char('/')))
            return storage(serial) + devicePath.mid(prefix.size());
    }
    return home() + QStringLiteral("/phones/") + serial + QStringLiteral("/root") + devicePath;
}

void FakeAdb::answerLate(const QString &key, int seconds)
{
    const QString path = home() + QStringLiteral("/linger/") + key;
    if (seconds <= 0)
        QFile::remove(path);
    else if (QDir().mkpath(home() + QStringLiteral("/linger")))
        writeFile(path, QByteArray::number(seconds));
}

void FakeAdb::dropShellProtocol(const QString &serial)
{
    writeFile(home() + QStringLiteral("/phones/") + serial + QStringLiteral("/no_shell_protocol"), {});
}

void FakeAdb::cutTransfer(const QString &verb, int percent, bool killed)
{
    QDir().mkpath(home() + QStringLiteral("/cut"));
    writeFile(home() + QStringLiteral("/cut/") + verb, QByteArray::number(percent) + (killed ? " kill" : ""));
}

void FakeAdb::cutTransfer(const QString &verb, int percent, const QString &lastWords, bool keepPartial)
{
    QDir().mkpath(home() + QStringLiteral("/cut"));
    writeFile(home() + QStringLiteral("/cut/") + verb,
        QByteArray::number(percent) + (keepPartial ? " keep" : "") + "\n" + lastWords.toUtf8());
}

void FakeAdb::slowTransfer(const QString &verb, qint64 bytesPerSecond)
{
    QDir().mkpath(home() + QStringLiteral("/slow"));
    writeFile(home() + QStringLiteral("/slow/") + verb, QByteArray::number(bytesPerSecond));
}

void FakeAdb::clearTransferTrouble(const QString &verb)
{
    QFile::remove(home() + QStringLiteral("/cut/") + verb);
    QFile::remove(home() + QStringLiteral("/slow/") + verb);
}

QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> items;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        items.insert(path.mid(root.size() + 1),
            it.fileInfo().isDir() ? QByteArray("<dir>") : (file.open(QIODevice::ReadOnly) ? file.readAll() : "?"));
    }
    return items;
}

} // namespace tarnwick::test
