#include "core/async/on_worker.h"
#include "core/models/path_text.h"
#include "data/adb/adb_service.h"
#include "data/adb/phone_command.h"
#include "data/adb/pseudo_terminal.h"
#include "data/adb/transfer_streams.h"
#include "data/fs/local_fs_service.h"
#include "data/fs/place_copy.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPromise>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStandardPaths>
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

// One running `adb push`/`pull`: reads both output streams as they come and
// queues a record for every line. The run ends early, with the process killed,
// when its CancelToken fires or when adb writes nothing for the stall limit;
// it ends once adb has exited, so that what it wrote can be removed after it.
class TransferRun {
public:
    TransferRun(QString program, QStringList arguments, const TransferOptions &options, QString leftover)
        : m_leftover(std::move(leftover))
        , m_stream(
              std::move(program), std::move(arguments),
              StreamOptions { options.stallLimit, true, options.cancel, false, adb::LineSplitter::Ends::crOrLf },
              [this](ProcessStream::Channel, QByteArrayView line) { addLine(QString::fromUtf8(line)); },
              [this] { return !m_records.empty(); })
        , m_quitting(options.cancel, [this](bool quitting) {
            // No event may be handled after this, so what adb wrote goes now,
            // without waiting for it: SIGKILL lets it finish no more than the
            // call it is in. A file it made meanwhile goes on the second pass.
            if (quitting && !m_leftover.isEmpty() && !removeTree(m_leftover))
                removeTree(m_leftover);
        })
    {
    }

    ~TransferRun() { m_notifier.reset(); }

    TransferRun(const TransferRun &) = delete;
    TransferRun &operator=(const TransferRun &) = delete;

    // Throws ProcessStartException when the program cannot be started at all.
    void start()
    {
        QProcess &process = m_stream.process();
        m_terminal = PseudoTerminal::open(kTerminalColumns);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (m_terminal) {
            process.setStandardOutputFile(QProcess::nullDevice());
            // adb treats a terminal named "dumb" (or none) like a pipe.
            const QString term = environment.value(QStringLiteral("TERM"));
            if (term.isEmpty() || term == QLatin1String("dumb")) {
                environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
                process.setProcessEnvironment(environment);
            }
        }
        prepareExactArguments(environment);
        PseudoTerminal *terminal = m_terminal.get();
        char *const *exactArguments = m_exactArgv.empty() ? nullptr : m_exactArgv.data();
        char *const *exactEnvironment = m_exactEnvp.empty() ? nullptr : m_exactEnvp.data();
        if (terminal || exactArguments) {
            process.setChildProcessModifier([terminal, exactArguments, exactEnvironment] {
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
        if (m_terminal) {
            m_stream.setDrain([this] {
                if (m_notifier && m_notifier->isEnabled()) {
                    readTerminal();
                    m_notifier->setEnabled(false);
                }
            });
        }

        m_stream.start();
        if (m_terminal) {
            m_terminal->closeTerminal();
            m_notifier = std::make_unique<QSocketNotifier>(m_terminal->controller(), QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &process, [this] { readTerminal(); });
        }
    }

    auto news()
    {
        return m_stream.news();
    }

    std::optional<TransferProgress> takeRecord()
    {
        if (m_records.empty())
            return std::nullopt;
        TransferProgress record = std::move(m_records.front());
        m_records.pop_front();
        return record;
    }

    bool ended() const
    {
        return m_stream.ended();
    }
    bool cancelled() const
    {
        return m_stream.stopped() == ProcessStream::Stop::cancelled;
    }
    bool stalled() const
    {
        return m_stream.stopped() == ProcessStream::Stop::overBound;
    }
    const std::optional<QString> &startError() const
    {
        return m_stream.startError();
    }
    const QString &program() const
    {
        return m_stream.program();
    }
    std::chrono::milliseconds stallLimit() const
    {
        return m_stream.bound();
    }

    // adb prints why it failed on standard output, among its progress lines:
    // the last line that says "error", else the last line without progress.
    QString failureText() const
    {
        if (!m_errorLine.isEmpty())
            return m_errorLine;
        if (!m_plainLine.isEmpty())
            return m_plainLine;
        return QStringLiteral("transfer exited with code %1").arg(m_stream.exitCode());
    }
    // -1 when the process was killed or crashed.
    int exitCode() const
    {
        return m_stream.exitCode();
    }

private:
    // A phone name that is not UTF-8 is held with lone surrogates, which
    // QProcess would pass on as U+FFFD. Such a run is started with its exact
    // bytes: the child replaces itself with adb on its own argument list.
    void prepareExactArguments(const QProcessEnvironment &environment)
    {
#if defined(Q_OS_UNIX)
        const QStringList &arguments = m_stream.arguments();
        const bool exact = std::any_of(arguments.cbegin(), arguments.cend(), [](const QString &argument) {
            return std::any_of(argument.cbegin(), argument.cend(), [](QChar c) { return c.isSurrogate(); });
        });
        if (!exact)
            return;
        QString program = m_stream.program();
        if (!program.contains(QLatin1Char('/')))
            program = QStandardPaths::findExecutable(program);
        if (program.isEmpty())
            return; // QProcess reports it cannot start
        m_exactBytes.push_back(QFile::encodeName(program));
        for (const QString &argument : arguments)
            m_exactBytes.push_back(adb::encodeDeviceName(argument));
        const auto argumentCount = qsizetype(m_exactBytes.size());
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

    void addLine(const QString &line)
    {
        std::optional<TransferProgress> record = adb::progressRecord(adb::stripTerminalControls(line));
        if (!record)
            return;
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

    void readTerminal()
    {
#if defined(Q_OS_UNIX)
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(m_terminal->controller(), buffer, sizeof buffer);
            if (count > 0) {
                m_stream.feed(ProcessStream::Channel::output, QByteArrayView(buffer, count));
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

    std::vector<QByteArray> m_exactBytes;
    std::vector<char *> m_exactArgv;
    std::vector<char *> m_exactEnvp;
    QString m_leftover;
    std::deque<TransferProgress> m_records;
    QString m_errorLine;
    QString m_plainLine;
    // Before the stream: adb is killed before its terminal is closed.
    std::unique_ptr<PseudoTerminal> m_terminal;
    std::unique_ptr<QSocketNotifier> m_notifier;
    ProcessStream m_stream;
    CancelSubscription m_quitting;
};

struct PullPlan {
    QString target; // where the copy ends up
    QString temporary; // where adb writes it; empty: pull straight to the target
    bool folderGone = false;
    QString folder; // the one both go into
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
    QString folder;
    if (local.isDir()) {
        if (sourceName.isEmpty() || sourceName == QLatin1String("/"))
            return { localPath, {} };
        folder = localPath;
        target = QDir(localPath).filePath(sourceName);
    } else {
        if (localPath.endsWith(QLatin1Char('/')))
            return { localPath, {} }; // adb reports the missing folder itself
        folder = QFileInfo(localPath).path();
        target = localPath;
    }
    return { target, temporaryBeside(folder, QFileInfo(target).fileName()), false, folder };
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
            (void)onWorker([path = m_path] { removeTree(path); });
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
    const QStringList words { QStringLiteral("stat"), QStringLiteral("-c"), QStringLiteral("'%s %F'"),
        AdbService::q(path) };
    const ProcessResult result = co_await runOnPhone(adbPath, serial, words);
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

// Marks a phone-side temporary as a push's own for as long as the push runs.
class LiveTemporary {
public:
    LiveTemporary(QSet<QString> &live, QString key)
        : m_live(live)
        , m_key(std::move(key))
    {
        m_live.insert(m_key);
    }
    ~LiveTemporary() { m_live.remove(m_key); }
    LiveTemporary(const LiveTemporary &) = delete;
    LiveTemporary &operator=(const LiveTemporary &) = delete;

private:
    QSet<QString> &m_live;
    QString m_key;
};

QCoro::Task<ProcessResult> deviceShell(QString adbPath, QString serial, QString script)
{
    const QStringList words { script };
    co_return co_await runOnPhone(adbPath, serial, words);
}

// The folders of a tree that hold nothing, relative to its root ("" for an
// empty root). adb pushes files only: these would be missing from the copy.
// Reads the disk: run it on a worker.
QStringList emptyFolders(const QString &root)
{
    const auto empty = [](const QString &path) {
        return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    if (empty(root))
        return { QString() };
    QStringList found;
    QDirIterator it(
        root, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink() && empty(path))
            found.append(path.mid(root.size() + 1));
    }
    return found;
}

// Makes the folders on the phone (with their parents), a batch of them per command.
QCoro::Task<std::optional<QString>> makeDeviceFolders(QString adbPath, QString serial, QStringList folders)
{
    for (qsizetype next = 0; next < folders.size();) {
        QString script = QStringLiteral("mkdir -p --");
        const qsizetype first = next;
        while (next < folders.size() && (next == first || script.size() < AdbService::kScriptBudget))
            script += QLatin1Char(' ') + AdbService::q(folders[next++]);
        const ProcessResult made = co_await deviceShell(adbPath, serial, script);
        if (made.exitCode != 0)
            co_return QStringLiteral("mkdir failed: ") + made.standardError.trimmed();
    }
    co_return std::nullopt;
}

// The generator that reports several streams waits on this; a stream rings
// it whenever its figures move. Rings before the waiter comes back are one.
class Wake {
public:
    Wake() { renew(); }
    void ring()
    {
        if (!m_promise->future().isFinished())
            m_promise->finish();
    }
    QFuture<void> next() const { return m_promise->future(); }
    void renew()
    {
        m_promise = std::make_shared<QPromise<void>>();
        m_promise->start();
    }

private:
    std::shared_ptr<QPromise<void>> m_promise;
};

constexpr int kRunAttempts = 3;
constexpr std::chrono::milliseconds kRetryPause { 400 };

bool isCancel(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledException &) {
        return true;
    } catch (...) {
        return false;
    }
}

// One folder's units shared by the streams that move them.
struct Streams {
    std::deque<adb::StreamUnit> queue;
    adb::StreamShare share;
    std::vector<qint64> running; // bytes of each stream's current run so far
    qint64 doneBytes = 0;
    qint64 totalBytes = 0;
    int active = 0;
    std::exception_ptr failure;
    // Ends every run: the user's cancel, a stream that gave up, or the consumer gone.
    std::shared_ptr<CancelToken> stop = std::make_shared<CancelToken>();
    Wake wake;

    void fail(std::exception_ptr error)
    {
        if (!failure)
            failure = std::move(error);
        stop->cancel();
    }
    qint64 bytesNow() const
    {
        qint64 bytes = doneBytes;
        for (const qint64 part : running)
            bytes += part;
        return bytes;
    }
};

struct StreamCommand {
    QString adbPath;
    QStringList before; // the words before the sources
    QString destination; // the word after them
    TransferOptions options;
    QString leftover;
};

// Of the units of a run that failed, those whose copy is not whole.
using UnplacedCheck = std::function<QCoro::Task<QList<adb::StreamUnit>>(QList<adb::StreamUnit>)>;

qint64 unitBytes(const QList<adb::StreamUnit> &units)
{
    qint64 bytes = 0;
    for (const adb::StreamUnit &unit : units)
        bytes += std::max<qint64>(0, unit.size);
    return bytes;
}

// One stream: takes runs from the shared queue until it is empty. A run that
// fails has only its units not yet whole repeated, each at most kRunAttempts
// times in all; past that, or on a cancel, every stream ends.
QCoro::Task<void> runStream(std::shared_ptr<Streams> streams, size_t index, StreamCommand command,
    UnplacedCheck unplaced,
    std::function<QCoro::AsyncGenerator<TransferProgress>(QString, QStringList, TransferOptions, QString)> transfer)
{
    command.options.cancel = streams->stop;
    while (!streams->failure && !streams->queue.empty() && !streams->stop->cancelled()) {
        const QList<adb::StreamUnit> run = adb::takeRun(streams->queue, streams->share);
        const qint64 runBytes = unitBytes(run);
        QStringList arguments = command.before;
        for (const adb::StreamUnit &unit : run)
            arguments.append(unit.source);
        arguments.append(command.destination);
        std::exception_ptr failed;
        {
            QCoro::AsyncGenerator<TransferProgress> records
                = transfer(command.adbPath, arguments, command.options, command.leftover);
            try {
                for (auto it = co_await records.begin(); it != records.end(); co_await ++it) {
                    const TransferProgress &record = *it;
                    if (record.done)
                        break;
                    // adb gives one fraction for all the files of its command.
                    if (record.fraction >= 0) {
                        streams->running[index] = qint64(record.fraction * double(runBytes));
                        streams->wake.ring();
                    }
                }
            } catch (...) {
                failed = std::current_exception();
            }
        }
        streams->running[index] = 0;
        if (!failed) {
            streams->doneBytes += runBytes;
            streams->wake.ring();
            continue;
        }
        if (isCancel(failed) || streams->stop->cancelled()) {
            streams->fail(failed);
            break;
        }
        QList<adb::StreamUnit> again;
        try {
            QCoro::Task<QList<adb::StreamUnit>> checking = unplaced(run);
            again = co_await std::move(checking);
        } catch (...) {
            streams->fail(failed);
            break;
        }
        streams->doneBytes += runBytes - unitBytes(again);
        bool spent = false;
        for (adb::StreamUnit &unit : again)
            spent = spent || ++unit.attempts >= kRunAttempts;
        if (spent) {
            streams->fail(failed);
            break;
        }
        for (auto it = again.crbegin(); it != again.crend(); ++it)
            streams->queue.push_front(*it);
        streams->wake.ring();
        co_await QCoro::sleepFor(kRetryPause);
    }
    --streams->active;
    streams->wake.ring();
}

// Ends every stream when the generator that reports them is dropped.
class StreamsGuard {
public:
    explicit StreamsGuard(std::shared_ptr<Streams> streams)
        : m_streams(std::move(streams))
    {
    }
    ~StreamsGuard()
    {
        if (m_streams->active > 0)
            m_streams->stop->cancel();
    }
    StreamsGuard(const StreamsGuard &) = delete;
    StreamsGuard &operator=(const StreamsGuard &) = delete;

private:
    std::shared_ptr<Streams> m_streams;
};

// Moves the units with up to kTransferStreams adb runs at once, reporting
// the bytes of all of them as one entry's; rethrows the first failure once
// every run has ended.
QCoro::AsyncGenerator<TransferProgress> moveByStreams(std::deque<adb::StreamUnit> units, StreamCommand command,
    UnplacedCheck unplaced,
    std::function<QCoro::AsyncGenerator<TransferProgress>(QString, QStringList, TransferOptions, QString)> transfer)
{
    auto streams = std::make_shared<Streams>();
    const std::shared_ptr<CancelToken> stop = streams->stop;
    const CancelSubscription forward(command.options.cancel, [stop](bool quitting) { stop->cancel(quitting); });
    adb::orderForStreams(units);
    const int count = int(std::min<size_t>(adb::kTransferStreams, units.size()));
    qsizetype fixed = adb::commandLength(command.before) + command.destination.size() + 1;
    fixed += command.adbPath.size() + 1;
    streams->share = adb::shareFor(units, count, fixed);
    streams->queue = std::move(units);
    streams->totalBytes = unitBytes(QList<adb::StreamUnit>(streams->queue.cbegin(), streams->queue.cend()));
    streams->running.assign(size_t(count), 0);
    streams->active = count;
    const StreamsGuard guard(streams);
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < count; ++i)
        running.push_back(runStream(streams, size_t(i), command, unplaced, transfer));
    qint64 reported = -1;
    for (;;) {
        QFuture<void> woke = streams->wake.next();
        if (streams->active == 0)
            break;
        co_await qCoro(woke).waitForFinished();
        streams->wake.renew();
        const qint64 bytes = streams->bytesNow();
        if (bytes == reported || streams->failure)
            continue;
        reported = bytes;
        TransferProgress record;
        record.bytesDone = bytes;
        record.bytesTotal = streams->totalBytes;
        record.fraction = streams->totalBytes > 0 ? std::min(1.0, double(bytes) / double(streams->totalBytes)) : 0.0;
        co_yield record;
    }
    if (streams->failure)
        std::rethrow_exception(streams->failure);
    co_yield TransferProgress::finished();
}

// Said by the listing of a folder that holds a link: adb copies a link it
// meets inside a folder as a link, but follows one it is given.
const QLatin1String kLinksMarker("tarnwick: links");

// The children of a phone folder as the runs take them; none when one of
// their names could not be read exactly or one is a link (the folder then
// goes in one run).
QCoro::Task<std::optional<std::deque<adb::StreamUnit>>> phoneUnits(QString adbPath, QString serial, QString folder)
{
    const QString quoted = AdbService::q(folder);
    const QStringList words { QStringLiteral("find"), quoted, QStringLiteral("-mindepth 1 -maxdepth 1 -type l |"),
        QStringLiteral("grep -q . && echo"), AdbService::q(kLinksMarker), QStringLiteral(";"), QStringLiteral("ls"),
        QStringLiteral("-laLb"), quoted };
    const ProcessOptions exact { kDefaultAdbBound, {}, true };
    const ProcessResult result = co_await runOnPhone(adbPath, serial, words, exact);
    if (result.exitCode != 0 || result.standardOutput.startsWith(kLinksMarker))
        co_return std::nullopt;
    const QString output = result.standardOutput;
    const QString prefix = adb::listingPrefix(folder);
    QCoro::Task<QList<FileEntry>> parsing = onWorker([output, prefix] { return adb::parseLsLa(output, prefix); });
    const QList<FileEntry> entries = co_await std::move(parsing);
    std::deque<adb::StreamUnit> units;
    for (const FileEntry &entry : entries) {
        if (!adb::isActionableDevicePath(entry.path) || (!entry.isDir && entry.size < 0))
            co_return std::nullopt;
        units.push_back({ entry.path, entry.name, entry.isDir ? -1 : entry.size, entry.isDir });
    }
    co_return units;
}

// The same for a folder on this computer; none when one is a link. Reads
// the disk: run it on a worker.
std::deque<adb::StreamUnit> localUnits(const QString &folder)
{
    std::deque<adb::StreamUnit> units;
    const QFileInfoList children
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &child : children) {
        if (child.isSymLink())
            return {};
        const bool isDir = child.isDir();
        units.push_back({ child.filePath(), child.fileName(), isDir ? -1 : child.size(), isDir });
    }
    return units;
}

// Of the units pulled into `folder`, those not there whole. A folder is
// always pulled again: adb writes into what it left.
QList<adb::StreamUnit> unplacedLocally(const QList<adb::StreamUnit> &units, const QString &folder)
{
    QList<adb::StreamUnit> missing;
    for (const adb::StreamUnit &unit : units) {
        const QFileInfo copy(QDir(folder).filePath(unit.name));
        if (unit.isDir || !copy.isFile() || copy.size() != unit.size)
            missing.append(unit);
    }
    return missing;
}

// Of the units pushed into the phone's `folder`, those not there whole, by
// one listing of it.
QCoro::Task<QList<adb::StreamUnit>> unplacedOnPhone(
    QString adbPath, QString serial, QString folder, QList<adb::StreamUnit> units)
{
    const QStringList words { QStringLiteral("ls"), QStringLiteral("-laLb"), AdbService::q(folder) };
    const ProcessOptions exact { kDefaultAdbBound, {}, true };
    const ProcessResult result = co_await runOnPhone(adbPath, serial, words, exact);
    QHash<QString, qint64> sizes;
    if (result.exitCode == 0) {
        for (const FileEntry &entry : adb::parseLsLa(result.standardOutput, adb::listingPrefix(folder)))
            sizes.insert(entry.name, entry.isDir ? -2 : entry.size);
    }
    QList<adb::StreamUnit> missing;
    for (const adb::StreamUnit &unit : units) {
        if (unit.isDir || sizes.value(unit.name, -3) != unit.size)
            missing.append(unit);
    }
    co_return missing;
}

} // namespace

QCoro::AsyncGenerator<TransferProgress> AdbService::push(
    QString serial, QString localPath, QString devicePath, TransferOptions options) const
{
    return pushIntoPlace(m_adbPath, std::move(serial), std::move(localPath), std::move(devicePath), std::move(options));
}

QCoro::AsyncGenerator<TransferProgress> AdbService::pull(
    QString serial, QString devicePath, QString localPath, TransferOptions options) const
{
    return pullIntoPlace(m_adbPath, std::move(serial), std::move(devicePath), std::move(localPath), std::move(options));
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
    if (run.cancelled())
        throw CancelledException();
    if (run.stalled()) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(run.stallLimit()).count();
        throw AdbException(
            QStringLiteral("adb made no progress for %1 s and was stopped").arg(seconds), ErrorCode::timedOut);
    }
    if (run.exitCode() != 0) {
        const QString said = run.failureText();
        throw AdbException(said, adb::errorCodeForAdbText(said));
    }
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
    QCoro::Task<PullPlan> planning
        = onWorker([devicePath, localPath, name = options.name] { return planPull(devicePath, localPath, name); });
    const PullPlan plan = co_await std::move(planning);
    if (plan.folderGone)
        throw FileSystemException(QStringLiteral("The folder to copy into is gone"), localPath);
    if (!plan.temporary.isEmpty()) {
        requireDirectlyIn(plan.folder, plan.target);
        requireDirectlyIn(plan.folder, plan.temporary);
    }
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
    // A folder of several items is pulled by several runs into its temporary.
    std::optional<std::deque<adb::StreamUnit>> units;
    if (options.folder && !plan.temporary.isEmpty()) {
        units = co_await phoneUnits(adbPath, serial, devicePath);
        if (units && units->size() < 2)
            units.reset();
    }
    if (units) {
        QCoro::Task<bool> making = onWorker([temporary = plan.temporary] { return QDir().mkdir(temporary); });
        if (!co_await std::move(making))
            throw FileSystemException(QStringLiteral("Cannot make the folder to copy into"), plan.temporary);
    }
    {
        const QStringList before { QStringLiteral("-s"), serial, QStringLiteral("pull"), QStringLiteral("-a") };
        QCoro::AsyncGenerator<TransferProgress> records = units
            ? moveByStreams(
                std::move(*units), StreamCommand { adbPath, before, plan.temporary, options, plan.temporary },
                [temporary = plan.temporary](QList<adb::StreamUnit> run) -> QCoro::Task<QList<adb::StreamUnit>> {
                    return onWorker([run, temporary] { return unplacedLocally(run, temporary); });
                },
                &AdbService::transfer)
            : transfer(adbPath, before + QStringList { devicePath, destination }, options, plan.temporary);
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
        QCoro::Task<qint64> measuring = onWorker([temporary] { return localSize(temporary); });
        const qint64 copied = co_await std::move(measuring);
        if (expected < 0)
            failure = std::make_exception_ptr(
                AdbException(QStringLiteral("Cannot check the copy: no size of %1 on the phone").arg(devicePath)));
        else if (copied != expected)
            failure = std::make_exception_ptr(SizeMismatchException(QFileInfo(target).fileName(), expected, copied));
    }
    if (failure) {
        QCoro::Task<void> removal = onWorker([temporary] { removeTree(temporary); });
        co_await std::move(removal);
        std::rethrow_exception(failure);
    }
    const bool replace = options.replace;
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    QCoro::Task<std::optional<FileSystemException>> commit
        = onWorker([temporary, target, replace] { return placeCopy(temporary, target, replace); });
    const std::optional<FileSystemException> problem = co_await std::move(commit);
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
    // A finished file carries the computer's old time before its mv: no listing may take it for a leftover.
    const LiveTemporary live(livePushTemporaries(), serial + QLatin1Char('\n') + temporary);
    qint64 expected = options.expectedSize;
    if (!options.folder && expected < 0) {
        QCoro::Task<LocalItem> measuring = onWorker([localPath] { return localItem(localPath); });
        const LocalItem source = co_await std::move(measuring);
        options.folder = source.isDir;
        expected = source.size;
    }
    QStringList empty;
    if (options.folder) {
        QCoro::Task<QStringList> looking = onWorker([localPath] { return emptyFolders(localPath); });
        empty = co_await std::move(looking);
    }
    // A folder of several items is pushed by several runs into its temporary.
    std::optional<std::deque<adb::StreamUnit>> units;
    if (options.folder) {
        QCoro::Task<std::deque<adb::StreamUnit>> looking = onWorker([localPath] { return localUnits(localPath); });
        units = co_await std::move(looking);
        if (units->size() < 2)
            units.reset();
    }
    std::exception_ptr failure;
    if (units) {
        const QString making = QStringLiteral("mkdir -p -- ") + q(temporary);
        const ProcessResult made = co_await deviceShell(adbPath, serial, making);
        if (made.exitCode != 0)
            throw AdbException(QStringLiteral("mkdir failed: ") + phoneWords(made).replace(temporary, target));
    }
    {
        const QStringList before { QStringLiteral("-s"), serial, QStringLiteral("push") };
        QCoro::AsyncGenerator<TransferProgress> records = units
            ? moveByStreams(
                std::move(*units), StreamCommand { adbPath, before, temporary, options, {} },
                [adbPath, serial, temporary](
                    QList<adb::StreamUnit> run) { return unplacedOnPhone(adbPath, serial, temporary, std::move(run)); },
                &AdbService::transfer)
            : transfer(adbPath, before + QStringList { localPath, temporary }, options, {});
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
            failure = std::make_exception_ptr(
                AdbException(QString(error.message()).replace(temporary, target), error.code()));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    const QString quotedTemporary = q(temporary);
    const QString quotedTarget = q(target);
    if (!failure && !empty.isEmpty()) {
        QStringList folders;
        for (const QString &relative : std::as_const(empty))
            folders.append(relative.isEmpty() ? temporary : temporary + QLatin1Char('/') + relative);
        if (std::optional<QString> problem = co_await makeDeviceFolders(adbPath, serial, folders))
            failure = std::make_exception_ptr(AdbException(problem->replace(temporary, target)));
    }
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
        // replaced unless asked. It is in place only with the temporary gone
        // and the target there: a phone whose mv said nothing still tells.
        const QString script = options.replace
            ? QStringLiteral("mv -fT -- %1 %2 && ls -d -- %2 >/dev/null").arg(quotedTemporary, quotedTarget)
            : QStringLiteral("mv -nT -- %1 %2 && if ls -d -- %1 >/dev/null 2>&1; then echo %3 >&2; false; "
                             "else ls -d -- %2 >/dev/null; fi")
                  .arg(quotedTemporary, quotedTarget, q(target + QStringLiteral(" already exists")));
        const ProcessResult placed = co_await deviceShell(adbPath, serial, script);
        if (placed.exitCode != 0)
            failure = std::make_exception_ptr(AdbException(QStringLiteral("mv failed: ") + phoneWords(placed)));
    }
    if (failure) {
        const QString removal = QStringLiteral("rm -rf -- ") + quotedTemporary;
        co_await deviceShell(adbPath, serial, removal);
        std::rethrow_exception(failure);
    }
    co_yield TransferProgress::finished();
}

} // namespace tarnwick
