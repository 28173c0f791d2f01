#include "core/models/trash_item.h"
#include "data/adb/adb_service.h"
#include "data/adb/search_output.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Enough of find's complaints to say why; a phone that refuses thousands of
// folders says the same thing each time.
constexpr qsizetype kErrorBytesKept = 16 * qsizetype(1024);

// One running search: `adb shell find ...`, its output cut at LF (ls -b
// escapes every line break inside a name), the entries kept until the
// generator takes them. The run ends early, with the process killed, when its
// CancelToken fires, at the result cap and at the time limit; the generator
// learns of it at once.
class SearchRun {
public:
    enum class Stop { none, cancelled, capped, timedOut };

    SearchRun(QString program, QStringList arguments, QString folderPrefix, const SearchLimits &limits,
        std::shared_ptr<CancelToken> cancel)
        : m_prefix(std::move(folderPrefix))
        , m_limits(limits)
        , m_stream(
              std::move(program), std::move(arguments),
              StreamOptions { limits.timeLimit, false, std::move(cancel), true, adb::LineSplitter::Ends::lfOnly },
              [this](ProcessStream::Channel channel, QByteArrayView line) {
                  if (channel == ProcessStream::Channel::output)
                      take(line);
                  else
                      keepError(line);
              },
              [this] { return !m_found.isEmpty(); })
    {
    }

    void start() { m_stream.start(); }
    auto news() { return m_stream.news(); }

    QList<FileEntry> takeFound() { return std::exchange(m_found, {}); }
    bool ended() const { return m_stream.ended(); }
    Stop stopped() const
    {
        switch (m_stream.stopped()) {
        case ProcessStream::Stop::none:
            return Stop::none;
        case ProcessStream::Stop::cancelled:
            return Stop::cancelled;
        case ProcessStream::Stop::byOwner:
            return Stop::capped;
        case ProcessStream::Stop::overBound:
            return Stop::timedOut;
        }
        return Stop::none;
    }
    const std::optional<QString> &startError() const { return m_stream.startError(); }
    const QString &program() const { return m_stream.program(); }
    // find's status as the phone told it; -1 when it did not (see runOnPhone).
    int exitCode() const
    {
        if (m_status)
            return *m_status;
        const int code = m_stream.exitCode();
        return code == 0 ? -1 : code;
    }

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
            if (!trimmed.isEmpty() && namesItemBelow(trimmed) == inside)
                lines.append(trimmed);
        }
        return lines;
    }

    // Whether a complaint names an item below the folder, not the folder itself.
    bool namesItemBelow(const QString &line) const
    {
        for (qsizetype at = line.indexOf(m_prefix); at >= 0; at = line.indexOf(m_prefix, at + 1)) {
            const qsizetype next = at + m_prefix.size();
            if (next < line.size() && !QStringLiteral("'\":").contains(line.at(next)) && !line.at(next).isSpace())
                return true;
        }
        return false;
    }

    void take(QByteArrayView line)
    {
        QByteArray bytes = line.toByteArray();
        if (const std::optional<int> status = adb::takeStatusLine(bytes)) {
            m_status = status;
            if (bytes.isEmpty())
                return;
        }
        // Names are bytes: decoded so that every byte survives.
        const QString text = adb::decodeDeviceName(bytes);
        std::optional<FileEntry> entry = adb::parseFoundLine(text, m_prefix);
        if (!entry) {
            // Without the shell protocol find's complaints come this way too.
            if (!looksListed(text))
                keepError(bytes);
            return;
        }
        m_found.append(std::move(*entry));
        if (++m_count >= m_limits.maxResults)
            m_stream.stop(ProcessStream::Stop::byOwner);
    }

    void keepError(QByteArrayView line)
    {
        if (m_error.size() >= kErrorBytesKept)
            return;
        m_error.append(line.first(std::min(line.size(), kErrorBytesKept - m_error.size())));
        m_error.append('\n');
    }

    // A line of `ls -l` (a type and permissions first), not a complaint.
    static bool looksListed(const QString &line)
    {
        static const QString types = QStringLiteral("-dlcbsp");
        static const QString modes = QStringLiteral("-rwxsStT");
        if (line.size() < 10 || !types.contains(line.at(0)))
            return false;
        for (qsizetype i = 1; i < 10; ++i) {
            if (!modes.contains(line.at(i)))
                return false;
        }
        return true;
    }

    QString m_prefix;
    SearchLimits m_limits;
    std::optional<int> m_status;
    QByteArray m_error;
    QList<FileEntry> m_found;
    int m_count = 0;
    ProcessStream m_stream;
};

QCoro::AsyncGenerator<SearchBatch> runSearch(QString adbPath, QString serial, QString folder, QString text,
    SearchLimits limits, std::shared_ptr<CancelToken> cancel)
{
    if (!adb::isActionableDevicePath(folder))
        throw AdbException(QStringLiteral("Only a folder given by its full path can be searched"));
    QStringList arguments { QStringLiteral("-s"), serial, QStringLiteral("shell") };
    arguments += adb::withStatusLine(AdbService::searchCommand(folder, text, limits.maxDepth));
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
        if (!failures.isEmpty() || batch.unreadable.isEmpty() || run.exitCode() < 0) {
            const QString why = !failures.isEmpty() ? QStringLiteral("find failed: ") + failures.join(QLatin1Char('\n'))
                : run.exitCode() < 0 ? QStringLiteral("The phone did not say whether the search finished")
                                     : QStringLiteral("find exited with code %1").arg(run.exitCode());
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
// a command or an option. The folder keeps one trailing "/", so that find
// enters it when it is a link (as "/sdcard" is on phones) and follows no link
// below it. No -mindepth: toybox then prints the folder itself when -prune is
// in the expression; the reader drops it instead. The trash folder is pruned
// wherever it lies, as listings leave it out wherever it lies.
QStringList AdbService::searchCommand(const QString &folder, const QString &text, int maxDepth)
{
    const QString root = adb::listingPrefix(folder);
    return { QStringLiteral("find"), q(root), QStringLiteral("-maxdepth"), QString::number(std::max(1, maxDepth)),
        QStringLiteral("-name"), q(QString::fromLatin1(kPhoneTrashFolderName)), QStringLiteral("-prune"),
        QStringLiteral("-o"), QStringLiteral("-iname"), q(adb::substringPattern(text)), QStringLiteral("-exec"),
        QStringLiteral("ls"), QStringLiteral("-ladLb"), QStringLiteral("{}"), QStringLiteral("+") };
}

QCoro::AsyncGenerator<SearchBatch> AdbService::search(
    QString serial, QString folder, QString text, SearchLimits limits, std::shared_ptr<CancelToken> cancel) const
{
    return runSearch(m_adbPath, std::move(serial), std::move(folder), std::move(text), limits, std::move(cancel));
}

} // namespace tarnwick
