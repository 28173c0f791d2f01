#pragma once

#include "core/async/cancel_token.h"
#include "core/errors/errors.h"
#include "core/models/transfer_options.h"
#include "data/adb/adb_parser.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace tarnwick {

struct ProcessResult {
    int exitCode = -1;
    bool crashed = false;
    QString standardOutput;
    QString standardError;
    QByteArray rawOutput;
};

// Every adb call but a transfer answers within this (device list, shell
// commands, getprop, connect, pair); transfers watch their own stall limit.
inline constexpr std::chrono::milliseconds kDefaultAdbBound { 20000 };

struct ProcessOptions {
    // How long the process may run; zero: no bound.
    std::chrono::milliseconds bound = kDefaultAdbBound;
    // Cancelling it ends the process at once; a run started once it is
    // cancelled ends at once.
    std::shared_ptr<CancelToken> cancel;
    // Standard output read with adb::decodeDeviceName, so bytes that are not
    // UTF-8 survive, instead of as UTF-8 text.
    bool exactBytes = false;
    // Standard output kept as raw bytes (file content), in rawOutput.
    bool rawOutput = false;
    // Standard error written into standard output, in the order it came.
    bool mergedChannels = false;
};

// Runs `program` with an argument list (never through a shell), with an empty,
// closed standard input, and completes when it exits. Fails with
// ProcessStartException when it cannot start, ProcessTimeoutException when it
// outlives its bound and ProcessCancelledException when cancelled; the process
// is killed in both cases. Destroying the task mid-run kills the process too,
// without waiting for it on the calling thread.
QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments, ProcessOptions options = {});

struct StreamOptions {
    // How long the run may go on; with `boundIsStall`, how long it may go on
    // without writing anything. Zero: no bound.
    std::chrono::milliseconds bound { 0 };
    bool boundIsStall = false;
    std::shared_ptr<CancelToken> cancel;
    // A stopped run counts as ended at once and what the process writes
    // afterwards is dropped; otherwise the run ends when the process has
    // exited, with everything it wrote.
    bool endOnStop = false;
    adb::LineSplitter::Ends lineEnds = adb::LineSplitter::Ends::crOrLf;
};

// Runs `program` with an argument list (never through a shell) and an empty,
// closed standard input, and hands its output over line by line as it comes.
// The coroutine that owns the run awaits `news()`; wake-ups are posted to the
// event loop so it never resumes (and its consumer never runs, or drops it)
// inside a QProcess signal.
//
// The process is killed when the CancelToken fires, when it outlives its
// bound and when the owner stops it. Killing never waits on the calling
// thread: the process object outlives the run until the process has exited.
class ProcessStream {
public:
    enum class Channel { output, error };
    enum class Stop { none, cancelled, overBound, byOwner };
    using LineHandler = std::function<void(Channel, QByteArrayView line)>;

    // `hasNews`: whether the owner holds something to hand on; the owner is
    // woken when it turns true after a read, and when the run ends.
    ProcessStream(QString program, QStringList arguments, StreamOptions options, LineHandler onLine,
        std::function<bool()> hasNews);
    ~ProcessStream();

    ProcessStream(const ProcessStream &) = delete;
    ProcessStream &operator=(const ProcessStream &) = delete;

    // To prepare before start() (environment, a standard output of its own).
    QProcess &process() { return *m_process; }
    // Called when the process has exited, before the rest of its output is
    // read: for output the owner reads from elsewhere and passes to feed().
    void setDrain(std::function<void()> drain) { m_drain = std::move(drain); }

    // Throws CancelledException when already cancelled and
    // ProcessStartException when the program cannot be started at all.
    void start();
    void stop(Stop why);
    void feed(Channel channel, QByteArrayView bytes);

    // Resumes when the owner has news or the run has ended.
    auto news()
    {
        struct Awaiter {
            ProcessStream *run;
            bool await_ready() const { return run->m_ended || run->m_hasNews(); }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { run->m_waiter = waiter; }
            void await_resume() const noexcept { }
        };
        return Awaiter { this };
    }

    bool ended() const { return m_ended; }
    Stop stopped() const { return m_stop; }
    // Set when the program could not be started after start() returned.
    const std::optional<QString> &startError() const { return m_startError; }
    const QString &program() const { return m_program; }
    const QStringList &arguments() const { return m_arguments; }
    // -1 when the process was killed or crashed.
    int exitCode() const { return m_exitCode; }
    std::chrono::milliseconds bound() const { return m_options.bound; }

private:
    void onFinished(int exitCode, bool crashed);
    void wake();

    QString m_program;
    QStringList m_arguments;
    StreamOptions m_options;
    LineHandler m_onLine;
    std::function<bool()> m_hasNews;
    std::function<void()> m_drain;
    QProcess *m_process;
    QTimer m_timer;
    QElapsedTimer m_clock;
    adb::LineSplitter m_out;
    adb::LineSplitter m_err;
    std::coroutine_handle<> m_waiter;
    bool m_wakePosted = false;
    bool m_ended = false;
    bool m_cancelReceived = false;
    Stop m_stop = Stop::none;
    int m_exitCode = -1;
    std::optional<QString> m_startError;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CancelSubscription m_cancel;
};

} // namespace tarnwick
