#include "data/adb/adb_service.h"
#include "data/adb/pseudo_terminal.h"
#include "core/logging/log_categories.h"

#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QtConcurrent/QtConcurrentRun>
#include <coroutine>
#include <deque>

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
class TransferRun {
public:
    TransferRun(QString program, QStringList arguments)
        : m_program(std::move(program))
        , m_arguments(std::move(arguments))
    {
    }

    ~TransferRun()
    {
        // Only when the consumer dropped the sequence early.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    TransferRun(const TransferRun &) = delete;
    TransferRun &operator=(const TransferRun &) = delete;

    // Throws ProcessStartException when the program cannot be started at all.
    void start()
    {
        m_process.setProgram(m_program);
        m_process.setArguments(m_arguments);
        // adb forwards its own standard input; give it one that is empty and ended.
        m_process.setStandardInputFile(QProcess::nullDevice());

        m_terminal = PseudoTerminal::open(kTerminalColumns);
        if (m_terminal) {
            m_process.setStandardOutputFile(QProcess::nullDevice());
            PseudoTerminal *terminal = m_terminal.get();
            m_process.setChildProcessModifier([terminal] { terminal->attachAsStandardOutput(); });
            // adb treats a terminal named "dumb" (or none) like a pipe.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            const QString term = environment.value(QStringLiteral("TERM"));
            if (term.isEmpty() || term == QLatin1String("dumb")) {
                environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
                m_process.setProcessEnvironment(environment);
            }
        } else {
            QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                [this] { addLines(m_out.feed(m_process.readAllStandardOutput())); });
        }
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
            [this] { addLines(m_err.feed(m_process.readAllStandardError())); });
        QObject::connect(&m_process, &QProcess::finished, &m_process,
            [this](int exitCode, QProcess::ExitStatus status) { onFinished(exitCode, status); });
        QObject::connect(&m_process, &QProcess::errorOccurred, &m_process, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart || m_ended)
                return;
            m_startError = m_process.errorString();
            m_ended = true;
            wake();
        });

        qCDebug(lcAdb).noquote() << "run" << commandForLog(m_program, m_arguments);
        m_clock.start();
        m_process.start();
        if (m_terminal)
            m_terminal->closeTerminal();
        if (m_process.state() == QProcess::NotRunning && !m_ended)
            m_startError = m_process.errorString();
        if (m_startError)
            throw ProcessStartException(m_program, *m_startError);

        if (m_terminal) {
            m_notifier = std::make_unique<QSocketNotifier>(m_terminal->controller(), QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_process, [this] { readTerminal(); });
        }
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
    const std::optional<QString> &startError() const { return m_startError; }
    const QString &program() const { return m_program; }
    // -1 when the process was killed or crashed.
    int exitCode() const { return m_exitCode; }

private:
    void addLines(const QStringList &lines)
    {
        for (const QString &line : lines) {
            if (std::optional<TransferProgress> record = adb::progressRecord(adb::stripTerminalControls(line)))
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
        // What the process wrote before it exited is already readable: take it.
        if (m_terminal && m_notifier && m_notifier->isEnabled()) {
            readTerminal();
            m_notifier->setEnabled(false);
        }
        if (!m_terminal)
            addLines(m_out.feed(m_process.readAllStandardOutput()));
        addLines(m_err.feed(m_process.readAllStandardError()));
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
            &m_process,
            [this] {
                m_wakePosted = false;
                if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
                    waiter.resume();
            },
            Qt::QueuedConnection);
    }

    QString m_program;
    QStringList m_arguments;
    QElapsedTimer m_clock;
    QProcess m_process;
    std::unique_ptr<PseudoTerminal> m_terminal;
    std::unique_ptr<QSocketNotifier> m_notifier;
    adb::LineSplitter m_out;
    adb::LineSplitter m_err;
    std::deque<TransferProgress> m_records;
    std::coroutine_handle<> m_waiter;
    bool m_wakePosted = false;
    bool m_ended = false;
    int m_exitCode = -1;
    std::optional<QString> m_startError;
};

// ---- pulling into a temporary name beside the target

QString lastComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

struct PullPlan {
    QString target; // where the copy ends up, as adb would have put it
    QString temporary; // where adb writes it; empty: pull straight to the target
};

PullPlan planPull(const QString &devicePath, const QString &localPath)
{
    PullPlan plan;
    const QString sourceName = lastComponent(devicePath);
    const QFileInfo local(localPath);
    if (local.isDir()) {
        if (sourceName.isEmpty() || sourceName == QLatin1String("/"))
            return { localPath, {} };
        plan.target = QDir(localPath).filePath(sourceName);
    } else {
        if (localPath.endsWith(QLatin1Char('/')))
            return { localPath, {} }; // adb reports the missing folder itself
        plan.target = localPath;
    }
    const QFileInfo target(plan.target);
    // Short enough to stay within the name limit whatever the target's length.
    const QString name = target.fileName().left(64);
    const QString suffix = QString::number(QRandomGenerator::global()->generate64(), 36);
    plan.temporary = QDir(target.path()).filePath(QStringLiteral(".%1.tarnwick-%2.part").arg(name, suffix));
    return plan;
}

bool removeTree(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return !info.exists() && !info.isSymLink() ? true : QFile::remove(path);
}

bool renameReplacing(const QString &from, const QString &to, QString &error)
{
#if defined(Q_OS_UNIX)
    // rename(2) replaces an existing file in one step: the old copy stays
    // whole until the new one takes its place.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#else
    QFile::remove(to);
    QFile file(from);
    if (file.rename(to))
        return true;
    error = file.errorString();
    return false;
#endif
}

// Moves a finished copy into place the way adb would have written it: a file
// replaces a file, a folder is merged into an existing folder. Runs on a
// worker. Returns the failure, if any; the temporary is gone afterwards.
std::optional<FileSystemException> commitPull(const QString &temporary, const QString &target)
{
    std::optional<FileSystemException> failure;
    const auto place = [&failure](const auto &self, const QString &from, const QString &to) -> void {
        const QFileInfo source(from);
        const QFileInfo existing(to);
        const bool sourceIsDir = source.isDir() && !source.isSymLink();
        const bool existingIsDir = existing.isDir() && !existing.isSymLink();
        if (sourceIsDir && existingIsDir) {
            const QStringList names
                = QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString &name : names) {
                self(self, from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
                if (failure)
                    return;
            }
            return;
        }
        if (existingIsDir || (sourceIsDir && (existing.exists() || existing.isSymLink()))) {
            failure.emplace(QStringLiteral("Cannot replace a %1 with a %2")
                                .arg(existingIsDir ? QStringLiteral("folder") : QStringLiteral("file"),
                                    sourceIsDir ? QStringLiteral("folder") : QStringLiteral("file")),
                to);
            return;
        }
        QString error;
        if (!renameReplacing(from, to, error))
            failure.emplace(QStringLiteral("Cannot move the pulled copy into place"), to, error);
    };
    const QFileInfo pulled(temporary);
    if (pulled.exists() || pulled.isSymLink())
        place(place, temporary, target);
    removeTree(temporary);
    return failure;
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

} // namespace

QCoro::AsyncGenerator<TransferProgress> AdbService::push(QString serial, QString localPath, QString devicePath) const
{
    return transfer(
        m_adbPath, QStringList { QStringLiteral("-s"), serial, QStringLiteral("push"), localPath, devicePath });
}

QCoro::AsyncGenerator<TransferProgress> AdbService::pull(QString serial, QString devicePath, QString localPath) const
{
    return pullIntoPlace(m_adbPath, serial, devicePath, localPath);
}

QCoro::AsyncGenerator<TransferProgress> AdbService::transfer(QString adbPath, QStringList arguments)
{
    TransferRun run(adbPath, arguments);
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
    if (run.exitCode() != 0)
        throw AdbException(QStringLiteral("transfer exited with code %1").arg(run.exitCode()));
    co_yield TransferProgress::finished();
}

// A pull that fails or is cut off must leave neither a partial copy that a
// later size check could take for a good one nor a truncated file where a
// good one was: adb writes to a temporary name in the target folder, and only
// a finished copy is moved into place.
QCoro::AsyncGenerator<TransferProgress> AdbService::pullIntoPlace(
    QString adbPath, QString serial, QString devicePath, QString localPath)
{
    const PullPlan plan = planPull(devicePath, localPath);
    const QString destination = plan.temporary.isEmpty() ? plan.target : plan.temporary;
    TemporaryGuard guard(plan.temporary);
    std::exception_ptr failure;
    {
        QCoro::AsyncGenerator<TransferProgress> records = transfer(
            adbPath, QStringList { QStringLiteral("-s"), serial, QStringLiteral("pull"), devicePath, destination });
        try {
            for (auto it = co_await records.begin(); it != records.end(); co_await ++it) {
                TransferProgress record = *it;
                if (record.done)
                    break; // delivered below, once the copy is in place
                if (!plan.temporary.isEmpty())
                    record.message.replace(plan.temporary, plan.target);
                co_yield record;
            }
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
    if (failure) {
        const QString temporary = plan.temporary;
        QFuture<void> removal = QtConcurrent::run([temporary] { removeTree(temporary); });
        co_await qCoro(removal).waitForFinished();
        std::rethrow_exception(failure);
    }
    const QString temporary = plan.temporary;
    const QString target = plan.target;
    // Made before the co_await: GCC 12 destroys a lambda temporary inside one twice.
    QFuture<std::optional<FileSystemException>> commit
        = QtConcurrent::run([temporary, target] { return commitPull(temporary, target); });
    const std::optional<FileSystemException> problem = co_await qCoro(commit).waitForFinished();
    if (problem)
        throw *problem;
    co_yield TransferProgress::finished();
}

} // namespace tarnwick
