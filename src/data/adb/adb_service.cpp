#include "data/adb/adb_service.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace tarnwick {

AdbService::AdbService(QString adbPath) : m_adbPath(std::move(adbPath)) {}

QStringList AdbService::adbCandidates()
{
    QString home = qEnvironmentVariable("HOME");
    if (!qEnvironmentVariableIsSet("HOME"))
        home = qEnvironmentVariable("USERPROFILE");
    QStringList candidates{
        home + QStringLiteral("/Library/Android/sdk/platform-tools/") + QStringLiteral("adb"),
        home + QStringLiteral("/Android/Sdk/platform-tools/") + QStringLiteral("adb"),
        home + QStringLiteral("\\AppData\\Local\\Android\\Sdk\\platform-tools") + QStringLiteral("\\") + QStringLiteral("adb"),
    };
    // An application started from the Finder gets a minimal PATH, so the
    // places SDK installs and package managers use are tried by name.
    for (const char *variable : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
        const QString sdk = qEnvironmentVariable(variable);
        if (!sdk.isEmpty())
            candidates << sdk + QStringLiteral("/platform-tools/adb");
    }
    candidates << QStringLiteral("/opt/homebrew/bin/adb") << QStringLiteral("/usr/local/bin/adb");
    return candidates;
}

QString AdbService::findAdb()
{
    for (const QString &candidate : adbCandidates()) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("adb"));
    return onPath.isEmpty() ? QStringLiteral("adb") : onPath;
}

QCoro::Task<QString> AdbService::versionLine() const
{
    const QString adb = m_adbPath;
    const QStringList arguments{QStringLiteral("version")};
    const ProcessResult result = co_await runProcess(adb, arguments);
    const QString output = result.standardOutput.trimmed();
    if (result.exitCode != 0 || output.isEmpty()) {
        const QString why = result.standardError.trimmed();
        throw AdbException(why.isEmpty() ? QStringLiteral("adb version failed with exit code %1").arg(result.exitCode)
                                         : QStringLiteral("adb version failed: ") + why);
    }
    co_return output.section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString AdbService::q(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QCoro::Task<QList<AdbDevice>> AdbService::devices() const
{
    const QString adb = m_adbPath;
    ProcessResult result;
    try {
        const QStringList arguments{QStringLiteral("devices"), QStringLiteral("-l")};
        result = co_await runProcess(adb, arguments);
    } catch (const ProcessStartException &) {
        throw AdbNotFoundException();
    }
    if (result.exitCode != 0)
        throw AdbException(QStringLiteral("adb devices failed: ") + result.standardError);
    co_return adb::parseDevices(result.standardOutput);
}

QCoro::Task<std::optional<QString>> AdbService::hardwareId(QString serial) const
{
    const QString adb = m_adbPath;
    try {
        const QStringList arguments{QStringLiteral("-s"), serial, QStringLiteral("shell"),
                                    QStringLiteral("getprop"), QStringLiteral("ro.serialno")};
        const ProcessResult result = co_await runProcess(adb, arguments);
        if (result.exitCode != 0)
            co_return std::nullopt;
        const QString id = result.standardOutput.trimmed();
        if (id.isEmpty())
            co_return std::nullopt;
        co_return id;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> AdbService::isAppInstalled(QString serial) const
{
    const QString adb = m_adbPath;
    const QString appId = QString::fromLatin1(kCompanionAppId);
    try {
        const QStringList arguments{QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("pm"),
                                    QStringLiteral("list"), QStringLiteral("packages"), QStringLiteral("--user"),
                                    QStringLiteral("0"), appId};
        const ProcessResult result = co_await runProcess(adb, arguments);
        co_return result.standardOutput.contains(QStringLiteral("package:") + appId);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<ProcessResult> AdbService::disconnect(QString target) const
{
    const QString adb = m_adbPath;
    const QStringList arguments{QStringLiteral("disconnect"), target};
    co_return co_await runProcess(adb, arguments);
}

QCoro::Task<void> AdbService::shell(QString serial, QStringList words, QString label) const
{
    const QString adb = m_adbPath;
    QStringList arguments{QStringLiteral("-s"), serial, QStringLiteral("shell")};
    arguments += words;
    const ProcessResult result = co_await runProcess(adb, arguments);
    if (result.exitCode != 0)
        throw AdbException(label + QStringLiteral(" failed: ") + result.standardError.trimmed());
}

} // namespace tarnwick
