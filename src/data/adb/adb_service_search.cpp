#include "data/adb/adb_service.h"

#include "core/models/trash_item.h"
#include "core/logging/log_categories.h"
#include "data/adb/search_output.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <coroutine>

namespace tarnwick {

namespace {

// Enough of find's complaints to say why; a phone that refuses thousands of
// folders says the same thing each time.
constexpr qsizetype kErrorBytesKept = 16 * 1024;

// One running search: starts `adb shell find ...`, reads its output as it
// comes, cut at LF (ls -b escapes every line break inside a name), and keeps
// the entries until the generator takes them. Wake-ups are posted to the
// event loop so the generator never resumes inside a QProcess signal.
//
// The run ends early, with the process killed, when its CancelToken fires, at
// the result cap and at the time limit. Killing never waits on the interface
// thread: the process object outlives the run until adb has exited.
class SearchRun {
public:
    enum class Stop { none, cancelled, capped, timedOut };

    SearchRun(QString program, QStringList arguments, QString folderPrefix, const SearchLimits &limits,
              std::shared_ptr<CancelToken> cancel)
        : m_program(std::move(program))
        , m_arguments(std::move(arguments))
        , m_prefix(std::move(folderPrefix))
        , m_limits(limits)
        , m_process(new QProcess)
        , m_cancel(std::move(cancel), [this](bool) { stop(Stop::cancelled); })
    {
    }

    ~SearchRun()
    {
        *m_alive = false;
        QObject::disconnect(m_process, nullptr, nullptr, nullptr);
        if (m_process->state() == QProcess::NotRunning) {
            delete m_process;
            return;
        }
        QObject::connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
        m_process->kill();
    }

    SearchRun(const SearchRun &) = delete;
    SearchRun &operator=(const SearchRun &) = delete;

    void start()
    {
        if (m_stop == Stop::cancelled)
            throw CancelledException();
        m_process->setProgram(m_program);
        m_process->setArguments(m_arguments);
        // adb forwards its own standard input; give it one that is empty and ended.
        m_process->setStandardInputFile(QProcess::nullDevice());
        QObject::connect(m_process, &QProcess::readyReadStandardOutput, m_process,
                         [this] { take(m_process->readAllStandardOutput(), false); });
        QObject::connect(m_process, &QProcess::readyReadStandardError, m_process, [this] { keepError(); });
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
        if (m_process->state() == QProcess::NotRunning && !m_ended)
            m_startError = m_process->errorString();
        if (m_startError)
            throw ProcessStartException(m_program, *m_startError);
        m_timer.setSingleShot(true);
        m_timer.setInterval(m_limits.timeLimit);
        QObject::connect(&m_timer, &QTimer::timeout, m_process, [this] { stop(Stop::timedOut); });
        m_timer.start();
    }

    // Resumes when entries are waiting or the process has ended.
    auto news()
    {
        struct Awaiter {
            SearchRun *run;
            bool await_ready() const noexcept { return !run->m_found.isEmpty() || run->m_ended; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { run->m_waiter = waiter; }
            void await_resume() const noexcept { }
        };
        return Awaiter { this };
    }

    QList<FileEntry> takeFound() { return std::exchange(m_found, {}); }
    bool ended() const { return m_ended; }
    Stop stopped() const { return m_stop; }
    const std::optional<QString> &startError() const { return m_startError; }
    const QString &program() const { return m_program; }
    int exitCode() const { return m_exitCode; }

    // find's complaints about items inside the folder (the search went on
    // without them) and about anything else (the search itself failed).
    QStringList unreadable() const { return complaints(true); }
    QStringList failures() const { return complaints(false); }

private:
    QStringList complaints(bool inside) const
    {
        QStringList lines;
        for (const QString &line : adb::splitLines(QString::fromUtf8(m_error))) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty() && trimmed.contains(m_prefix) == inside)
                lines.append(trimmed);
        }
        return lines;
    }

    void stop(Stop why)
    {
        if (m_ended)
            return;
        if (m_stop == Stop::none)
            m_stop = why;
        m_timer.stop();
        if (m_process->state() != QProcess::NotRunning)
            m_process->kill();
        // The generator learns of it now, not once adb has been reaped.
        m_ended = true;
        m_exitCode = -1;
        wake();
    }

    void take(QByteArrayView bytes, bool last)
    {
        if (m_stop != Stop::none)
            return;
        m_pending.append(bytes);
        qsizetype start = 0;
        for (;;) {
            qsizetype end = m_pending.indexOf('\n', start);
            if (end < 0) {
                if (!last || start == m_pending.size())
                    break;
                end = m_pending.size();
            }
            // Names are bytes: decoded so that every byte survives.
            const QString line = adb::decodeDeviceName(QByteArrayView(m_pending).sliced(start, end - start));
            start = end + 1;
            std::optional<FileEntry> entry = adb::parseFoundLine(line, m_prefix);
            if (!entry)
                continue;
            m_found.append(std::move(*entry));
            if (++m_count >= m_limits.maxResults) {
                stop(Stop::capped);
                break;
            }
        }
        m_pending.remove(0, std::min(start, m_pending.size()));
        if (!m_found.isEmpty())
            wake();
    }

    void keepError()
    {
        const QByteArray bytes = m_process->readAllStandardError();
        if (m_error.size() < kErrorBytesKept)
            m_error.append(bytes.first(std::min(bytes.size(), kErrorBytesKept - m_error.size())));
    }

    void onFinished(int exitCode, QProcess::ExitStatus status)
    {
        if (m_ended)
            return;
        m_timer.stop();
        take(m_process->readAllStandardOutput(), true);
        keepError();
        if (m_ended)
            return; // the last lines reached the cap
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
        // The process object may outlive the run (see the destructor): so
        // may this call.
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

    QString m_program;
    QStringList m_arguments;
    QString m_prefix;
    SearchLimits m_limits;
    QProcess *m_process;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QByteArray m_pending;
    QByteArray m_error;
    QList<FileEntry> m_found;
    int m_count = 0;
    std::coroutine_handle<> m_waiter;
    bool m_wakePosted = false;
    bool m_ended = false;
    Stop m_stop = Stop::none;
    int m_exitCode = -1;
    std::optional<QString> m_startError;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CancelSubscription m_cancel;
};

QCoro::AsyncGenerator<SearchBatch> runSearch(QString adbPath, QString serial, QString folder, QString text,
                                             SearchLimits limits, std::shared_ptr<CancelToken> cancel)
{
    if (!adb::isActionableDevicePath(folder))
        throw AdbException(QStringLiteral("Only a folder given by its full path can be searched"));
    QStringList arguments { QStringLiteral("-s"), serial, QStringLiteral("shell") };
    arguments += AdbService::searchCommand(folder, text, limits.maxDepth);
    SearchRun run(adbPath, arguments, adb::listingPrefix(folder), limits, std::move(cancel));
    run.start();
    QList<FileEntry> last;
    for (;;) {
        co_await run.news();
        QList<FileEntry> found = run.takeFound();
        if (run.ended()) {
            last = std::move(found);
            break;
        }
        SearchBatch batch { std::move(found), {}, SearchBatch::End::none };
        co_yield batch;
    }
    if (run.startError())
        throw ProcessStartException(run.program(), *run.startError());
    if (run.stopped() == SearchRun::Stop::cancelled)
        throw CancelledException();

    SearchBatch batch { std::move(last), run.unreadable(), SearchBatch::End::complete };
    if (run.stopped() == SearchRun::Stop::capped) {
        batch.end = SearchBatch::End::capped;
    } else if (run.stopped() == SearchRun::Stop::timedOut) {
        batch.end = SearchBatch::End::timedOut;
    } else if (run.exitCode() != 0) {
        // Folders inside that the phone keeps to itself (Android/data) make
        // find exit 1 but leave the search whole for everything else.
        const QStringList failures = run.failures();
        if (!failures.isEmpty() || batch.unreadable.isEmpty()) {
            const QString why = failures.isEmpty() ? QStringLiteral("find exited with code %1").arg(run.exitCode())
                                                   : QStringLiteral("find failed: ") + failures.join(QLatin1Char('\n'));
            if (!batch.found.isEmpty()) {
                SearchBatch found { std::move(batch.found), {}, SearchBatch::End::none };
                co_yield found;
            }
            throw AdbException(why);
        }
    }
    co_yield batch;
}

} // namespace

// The user's text is a literal part of a name (see adb::substringPattern); the
// folder and the pattern each travel as one quoted word, so neither can become
// a command or an option. No -mindepth: toybox then prints the folder itself
// when -prune is in the expression; the reader drops it instead. The trash
// folder is pruned wherever it lies, as listings leave it out wherever it lies.
QStringList AdbService::searchCommand(const QString &folder, const QString &text, int maxDepth)
{
    QString root = folder;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return { QStringLiteral("find"), q(root), QStringLiteral("-maxdepth"), QString::number(std::max(1, maxDepth)),
        QStringLiteral("-name"), q(QString::fromLatin1(kPhoneTrashFolderName)), QStringLiteral("-prune"),
        QStringLiteral("-o"), QStringLiteral("-iname"), q(adb::substringPattern(text)), QStringLiteral("-exec"),
        QStringLiteral("ls"), QStringLiteral("-ladLb"), QStringLiteral("{}"), QStringLiteral("+") };
}

QCoro::AsyncGenerator<SearchBatch> AdbService::search(QString serial, QString folder, QString text,
                                                      SearchLimits limits, std::shared_ptr<CancelToken> cancel) const
{
    return runSearch(m_adbPath, std::move(serial), std::move(folder), std::move(text), limits, std::move(cancel));
}

} // namespace tarnwick
