#include "data/adb/adb_service.h"
#include "data/adb/pseudo_terminal.h"
#include "core/logging/log_categories.h"
#include "core/models/path_text.h"
#include "data/fs/place_copy.h"

#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <coroutine>
#include <algorithm>
#include <deque>
#include <vector>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#endif

namespace tarnwick {

namespace {

// Wide enough that adb never shortens a progress line to fit.
constexpr int kTerminalColumns = 4096;


// One running `adb push`/`pull`: starts the process, reads both output streams
// as they come and queues a record for every line. The generator that owns it
// awaits `news()`; wake-ups are posted to the event loop so the generator never
// resumes (and its consumer never runs, or drops it) inside a QProcess signal.
//
// The run ends early, with the process killed, when its CancelToken fires or
// when adb writes nothing for the stall limit. Killing never waits on the
// interface thread: the process object outlives the run until adb has exited,
// except when the application quits, where nothing would reap it later.
class TransferRun {
public:
    TransferRun(QString program, QStringList arguments, const TransferOptions &options, QString leftover)
        : m_program(std::move(program))
        , m_arguments(std::move(arguments))
        , m_process(new QProcess)
        , m_stallLimit(options.stallLimit)
        , m_leftover(std::move(leftover))
        , m_cancel(options.cancel, [this](bool quitting) { stop(Stop::cancelled, quitting); })
    {
    }

    ~TransferRun()
    {
        m_notifier.reset();
        QObject::disconnect(m_process, nullptr, nullptr, nullptr);
        if (m_process->state() == QProcess::NotRunning) {
            delete m_process;
            return;
        }
        // Only when the consumer dropped the sequence early.
        QObject::connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
        m_process->kill();
    }

    TransferRun(const TransferRun &) = delete;
    TransferRun &operator=(const TransferRun &) = delete;

    enum class Stop { none, cancelled, stalled };

    // Throws ProcessStartException when the program cannot be started at all.
    void start()
    {
        if (m_cancelReceived)
            throw CancelledException();
        m_process->setProgram(m_program);
        m_process->setArguments(m_arguments);
        // adb forwards its own standard input; give it one that is empty and ended.
        m_process->setStandardInputFile(QProcess::nullDevice());

        m_terminal = PseudoTerminal::open(kTerminalColumns);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (m_terminal) {
            m_process->setStandardOutputFile(QProcess::nullDevice());
            // adb treats a terminal named "dumb" (or none) like a pipe.
            const QString term = environment.value(QStringLiteral("TERM"));
            if (term.isEmpty() || term == QLatin1String("dumb")) {
                environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
                m_process->setProcessEnvironment(environment);
            }
        }
        prepareExactArguments(environment);
        PseudoTerminal *terminal = m_terminal.get();
        char *const *exactArguments = m_exactArgv.empty() ? nullptr : m_exactArgv.data();
        char *const *exactEnvironment = m_exactEnvp.empty() ? nullptr : m_exactEnvp.data();
        if (terminal || exactArguments) {
            m_process->setChildProcessModifier([terminal, exactArguments, exactEnvironment] {
                if (terminal)
                    terminal->attachAsStandardOutput();
#if defined(Q_OS_UNIX)
                if (exactArguments) {
                    ::execve(exactArguments[0], exactArguments, exactEnvironment);
                    ::_exit(127);
                }
#endif
            });
        }
        if (!m_terminal) {
            QObject::connect(m_process, &QProcess::readyReadStandardOutput, m_process,
                [this] { addLines(m_out.feed(m_process->readAllStandardOutput())); });
        }
        QObject::connect(m_process, &QProcess::readyReadStandardError, m_process,
            [this] { addLines(m_err.feed(m_process->readAllStandardError())); });
        QObject::connect(m_process, &QProcess::finished, m_process,
            [this](int exitCode, QProcess::ExitStatus status) { onFinished(exitCode, status); });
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
        if (m_terminal)
            m_terminal->closeTerminal();
        if (m_process->state() == QProcess::NotRunning && !m_ended)
            m_startError = m_process->errorString();
        if (m_startError)
            throw ProcessStartException(m_program, *m_startError);

        if (m_terminal) {
            m_notifier = std::make_unique<QSocketNotifier>(m_terminal->controller(), QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_process, [this] { readTerminal(); });
        }
        m_stallTimer.setSingleShot(true);
        m_stallTimer.setInterval(m_stallLimit);
        QObject::connect(&m_stallTimer, &QTimer::timeout, m_process, [this] { stop(Stop::stalled, false); });
        m_stallTimer.start();
    }

    // Resumes when a record is queued or the process has ended.
    auto news()
    {
        struct Awaiter {
            TransferRun *run;
            bool await_ready() const noexcept { return !run->m_records.empty() || run->m_ended; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { run->m_waiter = waiter; }
            void await_resume() const noexcept { }
        };
        return Awaiter { this };
    }

    std::optional<TransferProgress> takeRecord()
    {
        if (m_records.empty())
            return std::nullopt;
        TransferProgress record = std::move(m_records.front());
        m_records.pop_front();
        return record;
    }

    bool ended() const { return m_ended; }
    Stop stopped() const { return m_stop; }
    const std::optional<QString> &startError() const { return m_startError; }
    const QString &program() const { return m_program; }
    // -1 when the process was killed or crashed.
    int exitCode() const { return m_exitCode; }
    std::chrono::milliseconds stallLimit() const { return m_stallLimit; }

    // adb prints why it failed on standard output, among its progress lines:
    // the last line that says "error", else the last line without progress.
    QString failureText() const
    {
        if (!m_errorLine.isEmpty())
            return m_errorLine;
        if (!m_plainLine.isEmpty())
            return m_plainLine;
        return QStringLiteral("transfer exited with code %1").arg(m_exitCode);
    }

private:
    // A phone name that is not UTF-8 is held with lone surrogates, which
    // QProcess would pass on as U+FFFD. Such a run is started with its exact
    // bytes: the child replaces itself with adb on its own argument list.
    void prepareExactArguments(const QProcessEnvironment &environment)
    {
#if defined(Q_OS_UNIX)
        const bool exact = std::any_of(m_arguments.cbegin(), m_arguments.cend(), [](const QString &argument) {
            return std::any_of(argument.cbegin(), argument.cend(), [](QChar c) { return c.isSurrogate(); });
        });
        if (!exact)
            return;
        QString program = m_program;
        if (!program.contains(QLatin1Char('/')))
            program = QStandardPaths::findExecutable(program);
        if (program.isEmpty())
            return; // QProcess reports it cannot start
        m_exactBytes.push_back(QFile::encodeName(program));
        for (const QString &argument : m_arguments)
            m_exactBytes.push_back(adb::encodeDeviceName(argument));
        const qsizetype argumentCount = qsizetype(m_exactBytes.size());
        for (const QString &variable : environment.toStringList())
            m_exactBytes.push_back(variable.toLocal8Bit());
        for (qsizetype i = 0; i < qsizetype(m_exactBytes.size()); ++i) {
            (i < argumentCount ? m_exactArgv : m_exactEnvp).push_back(m_exactBytes[size_t(i)].data());
            if (i + 1 == argumentCount)
                m_exactArgv.push_back(nullptr);
        }
        m_exactEnvp.push_back(nullptr);
#else
        Q_UNUSED(environment);
#endif
    }

    void stop(Stop why, bool quitting)
    {
        if (why == Stop::cancelled)
            m_cancelReceived = true;
        if (m_ended || m_process->state() == QProcess::NotRunning) {
            if (quitting && !m_leftover.isEmpty())
                removeTree(m_leftover);
            return;
        }
        if (m_stop == Stop::none)
            m_stop = why;
        m_process->kill();
        if (quitting && !m_leftover.isEmpty()) {
            // No event may be handled after this, so what adb wrote goes now,
            // without waiting for it: SIGKILL lets it finish no more than the
            // call it is in. A file it made meanwhile goes on the second pass.
            if (!removeTree(m_leftover))
                removeTree(m_leftover);
        }
    }

    void addLines(const QStringList &lines)
    {
        if (m_stallTimer.isActive())
            m_stallTimer.start();
        for (const QString &line : lines) {
            std::optional<TransferProgress> record = adb::progressRecord(adb::stripTerminalControls(line));
            if (!record)
                continue;
            if (record->message.contains(QLatin1String("error"), Qt::CaseInsensitive))
                m_errorLine = record->message;
            else if (record->fraction < 0)
                m_plainLine = record->message;
            // adb rewrites its progress line for every 64 KiB; one the consumer
            // has not taken yet is already out of date: the newer one replaces it.
            if (record->fraction >= 0 && !m_records.empty() && m_records.back().fraction >= 0)
                m_records.back() = std::move(*record);
            else
                m_records.push_back(std::move(*record));
        }
        if (!m_records.empty())
            wake();
    }

    void readTerminal()
    {
#if defined(Q_OS_UNIX)
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(m_terminal->controller(), buffer, sizeof buffer);
            if (count > 0) {
                addLines(m_out.feed(QByteArrayView(buffer, count)));
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            // EAGAIN: nothing more for now. 0 or EIO: every writer has closed
            // the terminal side; the controller would stay readable forever.
            if (count == 0 || errno != EAGAIN)
                m_notifier->setEnabled(false);
            return;
        }
#endif
    }

    void onFinished(int exitCode, QProcess::ExitStatus status)
    {
        if (m_ended)
            return;
        m_stallTimer.stop();
        // What the process wrote before it exited is already readable: take it.
        if (m_terminal && m_notifier && m_notifier->isEnabled()) {
            readTerminal();
            m_notifier->setEnabled(false);
        }
        if (!m_terminal)
            addLines(m_out.feed(m_process->readAllStandardOutput()));
        addLines(m_err.feed(m_process->readAllStandardError()));
        addLines({ m_out.finish(), m_err.finish() });
        m_exitCode = status == QProcess::CrashExit ? -1 : exitCode;
        qCDebug(lcAdb).noquote() << "exit" << m_exitCode << "after" << m_clock.elapsed() << "ms:"
                                 << commandForLog(m_program, m_arguments);
        m_ended = true;
        wake();
    }

    void wake()
    {
        if (!m_waiter || m_wakePosted)
            return;
        m_wakePosted = true;
        QMetaObject::invokeMethod(
            m_process,
            [this] {
                m_wakePosted = false;
                if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
                    waiter.resume();
            },
            Qt::QueuedConnection);
    }

    QString m_program;
    QStringList m_arguments;
    std::vector<QByteArray> m_exactBytes;
    std::vector<char *> m_exactArgv;
    std::vector<char *> m_exactEnvp;
    QElapsedTimer m_clock;
    QProcess *m_process;
    std::unique_ptr<PseudoTerminal> m_terminal;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_stallTimer;
    std::chrono::milliseconds m_stallLimit;
    QString m_leftover;
    adb::LineSplitter m_out;
    adb::LineSplitter m_err;
    std::deque<TransferProgress> m_records;
    std::coroutine_handle<> m_waiter;
    QString m_errorLine;
    QString m_plainLine;
    bool m_wakePosted = false;
    bool m_ended = false;
    bool m_cancelReceived = false;
    Stop m_stop = Stop::none;
    int m_exitCode = -1;
    std::optional<QString> m_startError;
    CancelSubscription m_cancel;
};

struct PullPlan {
    QString target; // where the copy ends up
    QString temporary; // where adb writes it; empty: pull straight to the target
    bool folderGone = false;
};

// Reads the disk: run it on a worker.
PullPlan planPull(const QString &devicePath, const QString &localPath, const QString &name)
{
    const QString sourceName = name.isEmpty() ? posixFileName(devicePath) : name;
    const QFileInfo local(localPath);
    QString target;
    // Given a name, the local path is the folder to pull into; once it is
    // gone, the copy must not land under the folder's own name instead.
    if (!name.isEmpty() && !local.isDir())
        return { localPath, {}, true };
    if (local.isDir()) {
        if (sourceName.isEmpty() || sourceName == QLatin1String("/"))
            return { localPath, {} };
        target = QDir(localPath).filePath(sourceName);
    } else {
        if (localPath.endsWith(QLatin1Char('/')))
            return { localPath, {} }; // adb reports the missing folder itself
        target = localPath;
    }
    return { target, temporaryBeside(QFileInfo(target).path(), QFileInfo(target).fileName()) };
}

qint64 localSize(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

// Removes the temporary when the consumer drops the sequence before the end.
class TemporaryGuard {
public:
    explicit TemporaryGuard(QString path)
        : m_path(std::move(path))
    {
    }
    ~TemporaryGuard()
    {
        if (!m_path.isEmpty())
            (void)QtConcurrent::run([path = m_path] { removeTree(path); });
    }
    void release() { m_path.clear(); }

private:
    QString m_path;
};

struct DeviceItem {
    bool isDir = false;
    qint64 size = -1; // -1 when unknown
};

QCoro::Task<DeviceItem> deviceItem(QString adbPath, QString serial, QString path)
{
    const QStringList arguments { QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("stat"),
        QStringLiteral("-c"), QStringLiteral("'%s %F'"), AdbService::q(path) };
    const ProcessResult result = co_await runProcess(adbPath, arguments);
    const QString text = result.standardOutput.trimmed();
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    bool ok = false;
    const qint64 size = text.left(blank).toLongLong(&ok);
    if (result.exitCode != 0 || blank < 0 || !ok)
        co_return DeviceItem {};
    co_return DeviceItem { text.mid(blank + 1) == QLatin1String("directory"), size };
}

QCoro::Task<qint64> deviceSize(QString adbPath, QString serial, QString path)
{
    const DeviceItem item = co_await deviceItem(adbPath, serial, path);
    co_return item.isDir ? -1 : item.size;
}

struct LocalItem {
    bool isDir = false;
    qint64 size = -1;
};

LocalItem localItem(const QString &path)
{
    const QFileInfo info(path);
    return { info.isDir(), info.isFile() ? info.size() : -1 };
}

QCoro::Task<ProcessResult> deviceShell(QString adbPath, QString serial, QString script)
{
    const QStringList arguments { QStringLiteral("-s"), serial, QStringLiteral("shell"), script };
    co_return co_await runProcess(adbPath, arguments);
}

} // namespace

QCoro::AsyncGenerator<TransferProgress> AdbService::push(
    QString serial, QString localPath, QString devicePath, TransferOptions options) const
{
    return pushIntoPlace(m_adbPath, serial, localPath, devicePath, std::move(options));
}

QCoro::AsyncGenerator<TransferProgress> AdbService::pull(
    QString serial, QString devicePath, QString localPath, TransferOptions options) const
{
    return pullIntoPlace(m_adbPath, serial, devicePath, localPath, std::move(options));
}

QCoro::AsyncGenerator<TransferProgress> AdbService::transfer(
    QString adbPath, QStringList arguments, TransferOptions options, QString leftover)
{
    TransferRun run(adbPath, arguments, options, leftover);
    run.start();
    for (;;) {
        co_await run.news();
        while (std::optional<TransferProgress> record = run.takeRecord()) {
            TransferProgress value = std::move(*record);
            co_yield value;
        }
        if (run.ended())
            break;
    }
    if (run.startError())
        throw ProcessStartException(run.program(), *run.startError());
    if (run.stopped() == TransferRun::Stop::cancelled)
        throw CancelledException();
    if (run.stopped() == TransferRun::Stop::stalled) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(run.stallLimit()).count();
        throw AdbException(QStringLiteral("adb made no progress for %1 s and was stopped").arg(seconds));
    }
    if (run.exitCode() != 0)
        throw AdbException(run.failureText());
    co_yield TransferProgress::finished();
}

// A pull that fails or is cut off must leave neither a partial copy that a
// later size check could take for a good one nor a truncated file where a
// good one was: adb writes to a temporary name in the target folder, the copy
// of a file is checked against the source's size, and only then is it moved
// into place. `-a` keeps the phone's modification times.
QCoro::AsyncGenerator<TransferProgress> AdbService::pullIntoPlace(
    QString adbPath, QString serial, QString devicePath, QString localPath, TransferOptions options)
{
    QFuture<PullPlan> planning = QtConcurrent::run(planPull, devicePath, localPath, options.name);
    const PullPlan plan = co_await qCoro(planning).waitForFinished();
    if (plan.folderGone)
        throw FileSystemException(QStringLiteral("The folder to copy into is gone"), localPath);
    const QString destination = plan.temporary.isEmpty() ? plan.target : plan.temporary;
    qint64 expected = options.expectedSize;
    // A source that cannot be measured is still pulled: adb says best why it
    // is not there. Its copy is then not taken unchecked.
    if (!options.folder && expected < 0) {
        const DeviceItem source = co_await deviceItem(adbPath, serial, devicePath);
        options.folder = source.isDir;
        expected = source.isDir ? -1 : source.size;
    }
    TemporaryGuard guard(plan.temporary);
    std::exception_ptr failure;
    {
        QCoro::AsyncGenerator<TransferProgress> records = transfer(adbPath,
            QStringList { QStringLiteral("-s"), serial, QStringLiteral("pull"), QStringLiteral("-a"), devicePath,
                destination },
            options, plan.temporary);
        try {
            for (auto it = co_await records.begin(); it != records.end(); co_await ++it) {
                TransferProgress record = *it;
                if (record.done)
                    break; // delivered below, once the copy is in place
                if (!plan.temporary.isEmpty())
                    record.message.replace(plan.temporary, plan.target);
                if (record.fraction >= 0 && expected >= 0) {
                    record.bytesTotal = expected;
                    record.bytesDone = qint64(record.fraction * double(expected));
                }
                co_yield record;
            }
        } catch (const AdbException &error) {
            QString text = error.message();
            if (!plan.temporary.isEmpty())
                text.replace(plan.temporary, plan.target);
            failure = std::make_exception_ptr(AdbException(text));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (plan.temporary.isEmpty()) {
        if (failure)
            std::rethrow_exception(failure);
        co_yield TransferProgress::finished();
        co_return;
    }
    guard.release();
    const QString temporary = plan.temporary;
    const QString target = plan.target;
    if (!failure && !options.folder) {
        QFuture<qint64> measuring = QtConcurrent::run(localSize, temporary);
        const qint64 copied = co_await qCoro(measuring).waitForFinished();
        if (expected < 0)
            failure = std::make_exception_ptr(
                AdbException(QStringLiteral("Cannot check the copy: no size of %1 on the phone").arg(devicePath)));
        else if (copied != expected)
            failure = std::make_exception_ptr(SizeMismatchException(QFileInfo(target).fileName(), expected, copied));
    }
    if (failure) {
        QFuture<void> removal = QtConcurrent::run([temporary] { removeTree(temporary); });
        co_await qCoro(removal).waitForFinished();
        std::rethrow_exception(failure);
    }
    const bool replace = options.replace;
    // Made before the co_await: GCC 12 destroys a lambda temporary inside one twice.
    QFuture<std::optional<FileSystemException>> commit
        = QtConcurrent::run([temporary, target, replace] { return placeCopy(temporary, target, replace); });
    const std::optional<FileSystemException> problem = co_await qCoro(commit).waitForFinished();
    if (problem)
        throw *problem;
    co_yield TransferProgress::finished();
}

// The mirror image: adb pushes to a hidden name beside the target (adb keeps
// the computer's modification time), the copy of a file is checked against
// the size the file had when the push started, and only then does a `mv` on
// the phone give it its name. A failed or cancelled push removes the
// temporary; the phone never loses the old file to a broken copy.
QCoro::AsyncGenerator<TransferProgress> AdbService::pushIntoPlace(
    QString adbPath, QString serial, QString localPath, QString devicePath, TransferOptions options)
{
    const QString name = options.name.isEmpty() ? posixFileName(localPath) : options.name;
    const QString target = devicePath.endsWith(QLatin1Char('/')) ? devicePath + name : devicePath;
    const QString temporary = temporaryBeside(posixParentPath(target), posixFileName(target));
    qint64 expected = options.expectedSize;
    if (!options.folder && expected < 0) {
        QFuture<LocalItem> measuring = QtConcurrent::run(localItem, localPath);
        const LocalItem source = co_await qCoro(measuring).waitForFinished();
        options.folder = source.isDir;
        expected = source.size;
    }
    std::exception_ptr failure;
    {
        QCoro::AsyncGenerator<TransferProgress> records = transfer(adbPath,
            QStringList { QStringLiteral("-s"), serial, QStringLiteral("push"), localPath, temporary }, options, {});
        try {
            for (auto it = co_await records.begin(); it != records.end(); co_await ++it) {
                TransferProgress record = *it;
                if (record.done)
                    break;
                record.message.replace(temporary, target);
                if (record.fraction >= 0 && expected >= 0) {
                    record.bytesTotal = expected;
                    record.bytesDone = qint64(record.fraction * double(expected));
                }
                co_yield record;
            }
        } catch (const AdbException &error) {
            failure = std::make_exception_ptr(AdbException(QString(error.message()).replace(temporary, target)));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    const QString quotedTemporary = q(temporary);
    const QString quotedTarget = q(target);
    if (!failure && !options.folder) {
        const qint64 copied = co_await deviceSize(adbPath, serial, temporary);
        if (expected < 0)
            failure = std::make_exception_ptr(
                AppException(QStringLiteral("Cannot check the copy: %1 cannot be read").arg(localPath)));
        else if (copied != expected)
            failure = std::make_exception_ptr(SizeMismatchException(name, expected, copied));
    }
    if (!failure) {
        // -T: a folder of the target's name is never entered; -n: never
        // replaced unless asked, and a temporary still there means it was not moved.
        const QString script = options.replace
            ? QStringLiteral("mv -fT -- %1 %2").arg(quotedTemporary, quotedTarget)
            : QStringLiteral("mv -nT -- %1 %2; if ls -d -- %1 >/dev/null 2>&1; then echo %3 >&2; exit 1; fi")
                  .arg(quotedTemporary, quotedTarget, q(target + QStringLiteral(" already exists")));
        const ProcessResult placed = co_await deviceShell(adbPath, serial, script);
        if (placed.exitCode != 0)
            failure = std::make_exception_ptr(AdbException(QStringLiteral("mv failed: ") + placed.standardError.trimmed()));
    }
    if (failure) {
        const QString removal = QStringLiteral("rm -rf -- ") + quotedTemporary;
        co_await deviceShell(adbPath, serial, removal);
        std::rethrow_exception(failure);
    }
    co_yield TransferProgress::finished();
}

} // namespace tarnwick
