#include "data/adb/phone_command.h"

#include "data/adb/adb_parser.h"

namespace tarnwick {

QCoro::Task<ProcessResult> runOnPhone(
    QString adbPath, QString serial, QStringList words, ProcessOptions options, PhoneChannel channel)
{
    const QStringList line = adb::withStatusLine(std::move(words));
    QStringList arguments { QStringLiteral("-s"), serial };
    if (channel == PhoneChannel::execOut)
        arguments += { QStringLiteral("exec-out"), line.join(QLatin1Char(' ')) };
    else
        arguments += QStringList { QStringLiteral("shell") } + line;
    const bool raw = options.rawOutput;
    ProcessResult result = co_await runProcess(adbPath, arguments, std::move(options));
    const std::optional<int> status
        = raw ? adb::takeStatusLine(result.rawOutput) : adb::takeStatusLine(result.standardOutput);
    if (status)
        result.exitCode = *status;
    else if (result.exitCode == 0)
        result.exitCode = -1;
    co_return result;
}

QString phoneWords(const ProcessResult &result)
{
    QString said = result.standardError.trimmed();
    if (said.isEmpty())
        said = result.standardOutput.trimmed();
    if (said.isEmpty() && !result.rawOutput.isEmpty())
        said = QString::fromUtf8(result.rawOutput).trimmed();
    if (!said.isEmpty())
        return said;
    if (result.exitCode == -1)
        return QStringLiteral("the phone did not say whether it worked");
    return QStringLiteral("exit code %1").arg(result.exitCode);
}

} // namespace tarnwick
