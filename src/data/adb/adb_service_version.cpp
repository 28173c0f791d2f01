#include "data/adb/adb_service.h"

namespace tarnwick {

QCoro::Task<QString> AdbService::versionReport(QString adbPath, std::chrono::milliseconds timeout)
{
    ProcessOptions options;
    options.bound = timeout;
    options.mergedChannels = true;
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    const QStringList arguments { QStringLiteral("version") };
    ProcessResult result;
    try {
        result = co_await runProcess(adbPath, arguments, options);
    } catch (const ProcessStartException &error) {
        co_return QStringLiteral("could not be started (%1)").arg(error.reason());
    } catch (const ProcessTimeoutException &) {
        co_return QStringLiteral("no answer within %1 s").arg(double(timeout.count()) / 1000);
    }
    const QString output = result.standardOutput.trimmed();
    const QString first = output.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (result.exitCode != 0)
        co_return QStringLiteral("failed with exit code %1%2")
            .arg(result.exitCode)
            .arg(first.isEmpty() ? QString() : QStringLiteral(": ") + first);
    co_return first.isEmpty() ? QStringLiteral("no version printed") : first;
}

} // namespace tarnwick
