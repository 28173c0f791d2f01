#include "data/thumbnails/phone_file_reader.h"

#include "data/adb/adb_service.h"

namespace tarnwick {

QCoro::Task<QByteArray> readPhoneFileHead(QString adbPath, QString serial, QString path, qint64 maxBytes,
                                          std::shared_ptr<ProcessCanceller> canceller,
                                          std::chrono::milliseconds bound)
{
    // exec-out, not shell: no terminal between the phone and us, so the bytes arrive as they are.
    const QStringList arguments{QStringLiteral("-s"), serial,        QStringLiteral("exec-out"),
                                QStringLiteral("head"), QStringLiteral("-c"), QString::number(maxBytes),
                                AdbService::q(path)};
    ProcessOptions options;
    options.bound = bound;
    options.canceller = std::move(canceller);
    options.rawOutput = true;
    const ProcessResult result = co_await runProcess(adbPath, arguments, options);
    if (result.exitCode != 0) {
        const QString said = result.standardError.trimmed();
        throw AdbException(said.isEmpty() ? QStringLiteral("reading %1 failed").arg(path) : said);
    }
    co_return result.rawOutput;
}

} // namespace tarnwick
