#include "data/adb/process_runner.h"

#include "core/async/next_signal.h"
#include "core/logging/log_categories.h"
#include "data/adb/adb_parser.h"

#include <QCoroProcess>
#include <QElapsedTimer>
#include <QProcess>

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

QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments, ProcessOptions options)
{
    if (options.cancel && options.cancel->cancelled())
        throw ProcessCancelledException();

    std::unique_ptr<QProcess, DetachingDelete> owned(new QProcess);
    QProcess &process = *owned;
    // adb shell forwards its own standard input and may never see end-of-file otherwise.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProgram(program);
    process.setArguments(arguments);
    if (options.mergedChannels)
        process.setProcessChannelMode(QProcess::MergedChannels);

    bool startFailed = false;
    const auto cancelled = std::make_shared<bool>(false);
    QObject::connect(&process, &QProcess::errorOccurred, &process, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            startFailed = true;
    });
    // The token may be cancelled on another thread: the kill is handed to the
    // process's own. Unsubscribed with the frame, before the process goes; the
    // process itself may outlive the frame (see DetachingDelete), so the hop
    // holds nothing of it.
    const CancelSubscription onCancel(options.cancel, [target = &process, cancelled](bool) {
        QMetaObject::invokeMethod(target, [target, cancelled] {
            *cancelled = true;
            target->kill();
        });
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
        co_await nextSignal(&process, &QProcess::stateChanged);
        if (startFailed)
            throw ProcessStartException(program, process.errorString());
    }
    if (process.state() != QProcess::NotRunning) {
        const std::chrono::milliseconds wait
            = options.bound.count() > 0 ? options.bound : std::chrono::milliseconds(-1);
        const bool finished = co_await qCoro(&process).waitForFinished(wait);
        if (!finished && process.state() != QProcess::NotRunning) {
            process.kill();
            // SIGKILL cannot be refused; the short wait only reaps it.
            co_await qCoro(&process).waitForFinished(std::chrono::milliseconds(2000));
            if (*cancelled)
                throw ProcessCancelledException();
            throw ProcessTimeoutException(options.bound);
        }
    }
    if (*cancelled)
        throw ProcessCancelledException();

    ProcessResult result;
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    const QByteArray standardOutput = process.readAllStandardOutput();
    if (options.rawOutput)
        result.rawOutput = standardOutput;
    else
        result.standardOutput
            = options.exactBytes ? adb::decodeDeviceName(standardOutput) : QString::fromUtf8(standardOutput);
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    qCDebug(lcAdb).noquote() << "exit" << result.exitCode << "after" << clock.elapsed()
                             << "ms:" << commandForLog(program, arguments);
    co_return result;
}

ProcessStream::ProcessStream(
    QString program, QStringList arguments, StreamOptions options, LineHandler onLine, std::function<bool()> hasNews)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments))
    , m_options(std::move(options))
    , m_onLine(std::move(onLine))
    , m_hasNews(std::move(hasNews))
    , m_process(new QProcess)
    , m_out(m_options.lineEnds)
    , m_err(m_options.lineEnds)
    , m_cancel(m_options.cancel, [this](bool) { stop(Stop::cancelled); })
{
}

ProcessStream::~ProcessStream()
{
    *m_alive = false;
    DetachingDelete {}(m_process);
}

void ProcessStream::start()
{
    if (m_cancelReceived)
        throw CancelledException();
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    // adb forwards its own standard input; give it one that is empty and ended.
    m_process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(m_process, &QProcess::readyReadStandardOutput, m_process,
        [this] { feed(Channel::output, m_process->readAllStandardOutput()); });
    QObject::connect(m_process, &QProcess::readyReadStandardError, m_process,
        [this] { feed(Channel::error, m_process->readAllStandardError()); });
    QObject::connect(m_process, &QProcess::finished, m_process,
        [this](int exitCode, QProcess::ExitStatus status) { onFinished(exitCode, status == QProcess::CrashExit); });
    QObject::connect(m_process, &QProcess::errorOccurred, m_process, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || m_ended)
            return;
        m_startError = m_process->errorString();
        m_ended = true;
        wake();
    });
    qCDebug(lcAdb).noquote() << "run" << commandForLog(m_program, m_arguments);
    m_clock.start();
    m_process->start();
    if (m_process->state() == QProcess::NotRunning && !m_ended)
        m_startError = m_process->errorString();
    if (m_startError)
        throw ProcessStartException(m_program, *m_startError);
    if (m_options.bound.count() > 0) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(m_options.bound);
        QObject::connect(&m_timer, &QTimer::timeout, m_process, [this] { stop(Stop::overBound); });
        m_timer.start();
    }
}

void ProcessStream::stop(Stop why)
{
    if (why == Stop::cancelled)
        m_cancelReceived = true;
    if (m_ended)
        return;
    if (m_stop == Stop::none)
        m_stop = why;
    m_timer.stop();
    if (m_process->state() != QProcess::NotRunning)
        m_process->kill();
    if (m_options.endOnStop) {
        // The owner learns of it now, not once the process has been reaped.
        m_ended = true;
        m_exitCode = -1;
        wake();
    }
}

void ProcessStream::feed(Channel channel, QByteArrayView bytes)
{
    if (m_ended)
        return;
    if (m_options.boundIsStall && m_timer.isActive())
        m_timer.start();
    (channel == Channel::output ? m_out : m_err).feedBytes(bytes, [&](QByteArrayView line) {
        m_onLine(channel, line);
        return !m_ended;
    });
    if (!m_ended && m_hasNews())
        wake();
}

void ProcessStream::onFinished(int exitCode, bool crashed)
{
    if (m_ended)
        return;
    m_timer.stop();
    // What the process wrote before it exited is already readable: take it.
    if (m_drain)
        m_drain();
    feed(Channel::output, m_process->readAllStandardOutput());
    feed(Channel::error, m_process->readAllStandardError());
    for (const Channel channel : { Channel::output, Channel::error }) {
        const QByteArray rest = (channel == Channel::output ? m_out : m_err).finishBytes();
        if (!rest.isEmpty() && !m_ended)
            m_onLine(channel, rest);
    }
    if (m_ended)
        return; // the owner stopped it on the last lines
    m_exitCode = crashed ? -1 : exitCode;
    qCDebug(lcAdb).noquote() << "exit" << m_exitCode << "after" << m_clock.elapsed()
                             << "ms:" << commandForLog(m_program, m_arguments);
    m_ended = true;
    wake();
}

void ProcessStream::wake()
{
    if (!m_waiter || m_wakePosted)
        return;
    m_wakePosted = true;
    // The process object may outlive the run (see DetachingDelete): so may this call.
    QMetaObject::invokeMethod(
        m_process,
        [this, alive = m_alive] {
            if (!*alive)
                return;
            m_wakePosted = false;
            if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

} // namespace tarnwick
