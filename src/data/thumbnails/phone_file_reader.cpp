#include "data/thumbnails/phone_file_reader.h"

#include "data/adb/adb_service.h"
#include "data/adb/phone_command.h"

namespace tarnwick {

QCoro::Task<QByteArray> readPhoneFileHead(QString adbPath, QString serial, QString path, qint64 maxBytes,
    std::shared_ptr<CancelToken> cancel, std::chrono::milliseconds bound)
{
    // exec-out, not shell: no terminal between the phone and us, so the bytes
    // arrive as they are. It passes the first word on as it is and quotes
    // every other one, so the quoted path goes inside that one word.
    const QStringList words { QStringLiteral("head -c ") + QString::number(maxBytes) + QLatin1Char(' ')
        + AdbService::q(path) };
    ProcessOptions options;
    options.bound = bound;
    options.cancel = std::move(cancel);
    options.rawOutput = true;
    const ProcessResult result = co_await runOnPhone(adbPath, serial, words, options, PhoneChannel::execOut);
    if (result.exitCode != 0) {
        // Both streams arrive as one: what is left of the output is the phone's message.
        throw AdbException(QStringLiteral("reading %1 failed: %2").arg(path, phoneWords(result)));
    }
    co_return result.rawOutput;
}

} // namespace tarnwick
