#include "data/adb/process_runner.h"

#include "core/logging/log_categories.h"
#include "data/adb/adb_parser.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>

namespace tarnwick {

namespace {

// QProcess's destructor kills and then waits for the child on the calling
// thread; this one kills and lets the event loop reap it.
struct DetachingDelete {
    void operator()(QProcess *process) const
    {
        if (process->state() == QProcess::NotRunning) {
            delete process;
            return;
        }
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->kill();
    }
};

} // namespace

ProcessStartException::ProcessStartException(QString program, QString reason)
    : AppException(QStringLiteral("Could not start %1: %2").arg(program, reason)),
      m_program(std::move(program))
{
}

ProcessTimeoutException::ProcessTimeoutException(std::chrono::milliseconds bound)
    : AdbException(QStringLiteral("adb did not answer in %1 s").arg((bound.count() + 999) / 1000)), m_bound(bound)
{
}

ProcessCancelledException::ProcessCancelledException() : AdbException(QStringLiteral("cancelled")) {}

void ProcessCanceller::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    emit cancelled();
}

QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments, ProcessOptions options)
{
    const std::shared_ptr<ProcessCanceller> canceller = options.canceller;
    if (canceller && canceller->isCancelled())
        throw ProcessCancelledException();

    std::unique_ptr<QProcess, DetachingDelete> owned(new QProcess);
    QProcess &process = *owned;
    // adb shell forwards its own standard input and may never see end-of-file otherwise.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProgram(program);
    process.setArguments(arguments);

    bool startFailed = false;
    bool cancelled = false;
    QObject::connect(&process, &QProcess::errorOccurred, &process, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            startFailed = true;
    });
    // Disconnected with the frame: the process itself may outlive it (see
    // DetachingDelete), the references here may not.
    QMetaObject::Connection onCancel;
    const auto disconnectCancel = qScopeGuard([&] { QObject::disconnect(onCancel); });
    if (canceller) {
        onCancel = QObject::connect(canceller.get(), &ProcessCanceller::cancelled, &process, [&] {
            cancelled = true;
            process.kill();
        });
    }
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
        if (startFailed)
            throw ProcessStartException(program, process.errorString());
    }
    if (process.state() != QProcess::NotRunning) {
        const std::chrono::milliseconds wait = options.bound.count() > 0 ? options.bound : std::chrono::milliseconds(-1);
        const bool finished = co_await qCoro(&process).waitForFinished(wait);
        if (!finished && process.state() != QProcess::NotRunning) {
            process.kill();
            // SIGKILL cannot be refused; the short wait only reaps it.
            co_await qCoro(&process).waitForFinished(std::chrono::milliseconds(2000));
            if (cancelled)
                throw ProcessCancelledException();
            throw ProcessTimeoutException(options.bound);
        }
    }
    if (cancelled)
        throw ProcessCancelledException();

    ProcessResult result;
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    const QByteArray standardOutput = process.readAllStandardOutput();
    if (options.rawOutput)
        result.rawOutput = standardOutput;
    else
        result.standardOutput = options.exactBytes ? adb::decodeDeviceName(standardOutput)
                                                   : QString::fromUtf8(standardOutput);
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    qCDebug(lcAdb).noquote() << "exit" << result.exitCode << "after" << clock.elapsed() << "ms:"
                             << commandForLog(program, arguments);
    co_return result;
}

} // namespace tarnwick
