#include "core/logging/log_categories.h"
#include "data/adb/adb_service.h"

#include <QCoroProcess>
#include <QElapsedTimer>
#include <QProcess>

namespace tarnwick {

QCoro::Task<QString> AdbService::versionReport(QString adbPath, std::chrono::milliseconds timeout)
{
    const QStringList arguments { QStringLiteral("version") };
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    qCDebug(lcAdb).noquote() << "run" << commandForLog(adbPath, arguments);
    QElapsedTimer clock;
    clock.start();
    if (!co_await qCoro(process).start(adbPath, arguments, QIODevice::ReadOnly, timeout))
        co_return QStringLiteral("could not be started (%1)").arg(process.errorString());
    if (!co_await qCoro(process).waitForFinished(timeout)) {
        process.kill();
        co_await qCoro(process).waitForFinished(std::chrono::seconds(5));
        co_return QStringLiteral("no answer within %1 s").arg(double(timeout.count()) / 1000);
    }
    const int exitCode = process.exitStatus() == QProcess::CrashExit ? -1 : process.exitCode();
    qCDebug(lcAdb).noquote() << "exit" << exitCode << "after" << clock.elapsed()
                             << "ms:" << commandForLog(adbPath, arguments);
    const QString output = QString::fromUtf8(process.readAll()).trimmed();
    const QString first = output.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (exitCode != 0)
        co_return QStringLiteral("failed with exit code %1%2")
            .arg(exitCode)
            .arg(first.isEmpty() ? QString() : QStringLiteral(": ") + first);
    co_return first.isEmpty() ? QStringLiteral("no version printed") : first;
}

} // namespace tarnwick
