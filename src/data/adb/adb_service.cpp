#include "data/adb/adb_service.h"

#include <QFileInfo>

namespace tarnwick {

AdbService::AdbService(QString adbPath) : m_adbPath(std::move(adbPath)) {}

QString AdbService::findAdb()
{
    QString home = qEnvironmentVariable("HOME");
    if (!qEnvironmentVariableIsSet("HOME"))
        home = qEnvironmentVariable("USERPROFILE");
    const QString candidates[] = {
        home + QStringLiteral("/Library/Android/sdk/platform-tools/") + QStringLiteral("adb"),
        home + QStringLiteral("/Android/Sdk/platform-tools/") + QStringLiteral("adb"),
        home + QStringLiteral("\\AppData\\Local\\Android\\Sdk\\platform-tools") + QStringLiteral("\\") + QStringLiteral("adb"),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QStringLiteral("adb");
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

QCoro::Task<std::optional<QString>> AdbService::productName(QString serial) const
{
    const QString adb = m_adbPath;
    for (const char *property : {"ro.product.marketname", "ro.product.model"}) {
        try {
            const QStringList arguments{QStringLiteral("-s"), serial, QStringLiteral("shell"),
                                        QStringLiteral("getprop"), QLatin1String(property)};
            const ProcessResult result = co_await runProcess(adb, arguments);
            const QString name = result.standardOutput.trimmed();
            if (result.exitCode == 0 && !name.isEmpty())
                co_return name;
        } catch (...) {
        }
    }
    co_return std::nullopt;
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
