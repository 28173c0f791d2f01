#include "data/adb/process_runner.h"

#include "core/logging/log_categories.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QProcess>

namespace tarnwick {

ProcessStartException::ProcessStartException(QString program, QString reason)
    : AppException(QStringLiteral("Could not start %1: %2").arg(program, reason)),
      m_program(std::move(program))
{
}

QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments)
{
    QProcess process;
    // adb shell forwards its own standard input and may never see end-of-file otherwise.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProgram(program);
    process.setArguments(arguments);

    bool startFailed = false;
    QObject::connect(&process, &QProcess::errorOccurred, &process, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            startFailed = true;
    });
    qCDebug(lcAdb).noquote() << "run" << commandForLog(program, arguments);
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (process.state() == QProcess::NotRunning || startFailed) {
        throw ProcessStartException(program, process.errorString());
    }
    if (process.state() == QProcess::Starting) {
        // Either started or errorOccurred(FailedToStart) follows.
        co_await qCoro(&process, &QProcess::stateChanged);
        if (startFailed || process.state() == QProcess::NotRunning) {
            if (startFailed)
                throw ProcessStartException(program, process.errorString());
        }
    }
    if (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);

    ProcessResult result;
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    qCDebug(lcAdb).noquote() << "exit" << result.exitCode << "after" << clock.elapsed() << "ms:"
                             << commandForLog(program, arguments);
    co_return result;
}

} // namespace tarnwick
