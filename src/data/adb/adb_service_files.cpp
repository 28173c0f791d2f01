#include "core/async/on_worker.h"
#include "data/adb/adb_service.h"
#include "data/adb/phone_command.h"
#include "data/fs/place_copy.h"

namespace tarnwick {

namespace {

// An entry whose name could not be read exactly has no path; nothing may act
// on a guess of it.
void requireExactPath(const QString &path)
{
    if (!adb::isActionableDevicePath(path))
        throw AdbException(QStringLiteral("The name of this item could not be read exactly from the phone, so it was "
                                          "left alone"));
}

// A push cut off by a lost phone or a quit leaves its temporary behind. One
// whose whole tree has gone unwritten this long, by the phone's own clock,
// belongs to no push still running: a push writes all the time.
constexpr int kStaleTemporaryMinutes = 10;
// At most this many are swept per listing; the rest go the next time.
constexpr qsizetype kSweptPerListing = 100;

} // namespace

QSet<QString> &AdbService::livePushTemporaries()
{
    static QSet<QString> paths;
    return paths;
}

QCoro::Task<QList<FileEntry>> AdbService::withoutStaleTemporaries(
    QString adbPath, std::chrono::milliseconds bound, QString serial, QList<FileEntry> entries)
{
    QList<qsizetype> candidates;
    for (qsizetype i = 0; i < entries.size() && candidates.size() < kSweptPerListing; ++i) {
        const FileEntry &entry = entries[i];
        if (isTemporaryName(entry.name) && adb::isActionableDevicePath(entry.path)
            && !livePushTemporaries().contains(serial + QLatin1Char('\n') + entry.path))
            candidates.append(i);
    }
    if (candidates.isEmpty())
        co_return entries;
    // The age is judged on the phone (`find -mmin`), so the two clocks need not
    // agree; each one removed is told by its number.
    QStringList script { QStringLiteral("i=0;"), QStringLiteral("for"), QStringLiteral("f"), QStringLiteral("in") };
    for (const qsizetype index : std::as_const(candidates))
        script.append(q(entries[index].path));
    script += { QStringLiteral(";"), QStringLiteral("do"), QStringLiteral("if"), QStringLiteral("r=$(find"),
        QStringLiteral("\"$f\""), QStringLiteral("-mmin"), QStringLiteral("-%1").arg(kStaleTemporaryMinutes),
        QStringLiteral("2>/dev/null)"), QStringLiteral("&&"), QStringLiteral("[ -z \"$r\" ];"), QStringLiteral("then"),
        QStringLiteral("rm"), QStringLiteral("-rf"), QStringLiteral("--"), QStringLiteral("\"$f\""),
        QStringLiteral("&&"), QStringLiteral("echo"), QStringLiteral("$i;"), QStringLiteral("fi;"),
        QStringLiteral("i=$((i+1));"), QStringLiteral("done") };
    QSet<qsizetype> swept;
    try {
        const ProcessOptions options { bound, {}, false };
        const ProcessResult result = co_await runOnPhone(adbPath, serial, script, options);
        for (const QString &line : adb::splitLines(result.standardOutput)) {
            bool ok = false;
            const qsizetype number = line.trimmed().toLongLong(&ok);
            if (ok && number >= 0 && number < candidates.size())
                swept.insert(candidates[number]);
        }
    } catch (...) {
        co_return entries; // the listing stands; they go another time
    }
    QList<FileEntry> kept;
    kept.reserve(entries.size() - swept.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!swept.contains(i))
            kept.append(std::move(entries[i]));
    }
    co_return kept;
}

QCoro::Task<QList<FileEntry>> AdbService::list(QString serial, QString path) const
{
    const QString adb = m_adbPath;
    const std::chrono::milliseconds bound = m_bound;
    const QString prefix = adb::listingPrefix(path);
    // -L: a link is listed as what it points to, so a link to a folder opens
    // and a link to a file carries that file's size; -b: every name byte that
    // is not plain printable text arrives escaped, one entry a line.
    const QStringList words { QStringLiteral("ls"), QStringLiteral("-laLb"), q(path) };
    const ProcessOptions exact { bound, {}, true };
    const ProcessResult result = co_await runOnPhone(adb, serial, words, exact);
    if (result.exitCode != 0) {
        const QString said = phoneWords(result);
        throw AdbException(QStringLiteral("ls failed: ") + said, adb::errorCodeForAdbText(said));
    }

    const QString output = result.standardOutput;
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    QCoro::Task<QList<FileEntry>> parsing = onWorker([output, prefix] { return adb::parseLsLa(output, prefix); });
    QList<FileEntry> entries = co_await std::move(parsing);
    // No line in the long form (an empty folder, or a phone whose ls prints
    // other columns): the plain listing still gives names and folder flags.
    if (entries.isEmpty() && !output.trimmed().isEmpty())
        entries = co_await listNamesOnly(adb, bound, serial, path);
    co_return co_await withoutStaleTemporaries(adb, bound, serial, std::move(entries));
}

QCoro::Task<QList<FileEntry>> AdbService::listNamesOnly(
    QString adbPath, std::chrono::milliseconds bound, QString serial, QString path)
{
    const QStringList words { QStringLiteral("ls"), QStringLiteral("-1apLb"), q(path) };
    const ProcessOptions exact { bound, {}, true };
    const ProcessResult result = co_await runOnPhone(adbPath, serial, words, exact);
    QList<FileEntry> entries = adb::parseNamesOnly(result.standardOutput, adb::listingPrefix(path));

    // Names alone would let a copy pass as checked: measure the files, a few
    // hundred per command, one line each ("-1" when stat fails).
    QList<qsizetype> files;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries[i].isDir && adb::isActionableDevicePath(entries[i].path))
            files.append(i);
    }
    for (qsizetype next = 0; next < files.size();) {
        QStringList script { QStringLiteral("for"), QStringLiteral("f"), QStringLiteral("in") };
        qsizetype length = 0;
        const qsizetype first = next;
        while (next < files.size() && (next == first || length < kScriptBudget)) {
            const QString word = q(entries[files[next]].path);
            length += word.size() + 1;
            script.append(word);
            ++next;
        }
        script += { QStringLiteral(";"), QStringLiteral("do"), QStringLiteral("stat"), QStringLiteral("-L"),
            QStringLiteral("-c"), QStringLiteral("%s"), QStringLiteral("\"$f\""), QStringLiteral("2>/dev/null"),
            QStringLiteral("||"), QStringLiteral("echo"), QStringLiteral("-1;"), QStringLiteral("done") };
        // Sizes only from a loop that ran to its end: one cut short on an old
        // phone would still look whole.
        const ProcessOptions plain { bound, {}, false };
        const ProcessResult sizes = co_await runOnPhone(adbPath, serial, script, plain);
        const QStringList lines = adb::splitLines(sizes.standardOutput);
        // Lines that do not match the files one to one leave every size unknown.
        if (sizes.exitCode != 0 || lines.size() != next - first)
            continue;
        for (qsizetype k = first; k < next; ++k) {
            bool ok = false;
            const qint64 size = lines[k - first].trimmed().toLongLong(&ok);
            entries[files[k]].size = ok && size >= 0 ? size : -1;
        }
    }
    co_return entries;
}

QCoro::Task<qint64> AdbService::statSize(QString serial, QString path) const
{
    const QString adb = m_adbPath;
    if (!adb::isActionableDevicePath(path))
        co_return -1;
    const QStringList words { QStringLiteral("stat"), QStringLiteral("-L"), QStringLiteral("-c"), QStringLiteral("%s"),
        q(path) };
    const ProcessOptions plain { m_bound, {}, false };
    const ProcessResult result = co_await runOnPhone(adb, serial, words, plain);
    if (result.exitCode != 0)
        co_return -1;
    bool ok = false;
    const qint64 size = result.standardOutput.trimmed().toLongLong(&ok);
    co_return ok ? size : -1;
}

QCoro::Task<std::optional<qint64>> AdbService::freeBytes(QString serial, QString path) const
{
    const QString adb = m_adbPath;
    if (!adb::isActionableDevicePath(path))
        co_return std::nullopt;
    const QStringList words { QStringLiteral("df"), QStringLiteral("-k"), q(path) };
    const ProcessOptions plain { m_bound, {}, false };
    const ProcessResult result = co_await runOnPhone(adb, serial, words, plain);
    if (result.exitCode != 0)
        co_return std::nullopt;
    co_return adb::parseDfAvailable(result.standardOutput);
}

QCoro::Task<void> AdbService::mkdir(QString serial, QString path) const
{
    requireExactPath(path);
    const QStringList words { QStringLiteral("mkdir"), QStringLiteral("-p"), q(path) };
    co_await shell(serial, words, QStringLiteral("mkdir"));
}

QCoro::Task<void> AdbService::move(QString serial, QString from, QString to) const
{
    requireExactPath(from);
    requireExactPath(to);
    // A plain mv replaces a file or moves into a folder already at the target.
    // -T and -n make an occupied target a refusal; the move counts only with
    // the source gone and the target there afterwards. The check and the move
    // are one step on the phone.
    const QStringList words { QStringLiteral("mv"), QStringLiteral("-nT"), QStringLiteral("--"), q(from), q(to),
        QStringLiteral("&&"), QStringLiteral("if"), QStringLiteral("ls"), QStringLiteral("-d"), QStringLiteral("--"),
        q(from), QStringLiteral(">/dev/null"), QStringLiteral("2>&1;"), QStringLiteral("then"), QStringLiteral("echo"),
        q(QStringLiteral("Target already exists: ") + to), QStringLiteral(">&2;"), QStringLiteral("false;"),
        QStringLiteral("else"), QStringLiteral("ls"), QStringLiteral("-d"), QStringLiteral("--"), q(to),
        QStringLiteral(">/dev/null;"), QStringLiteral("fi") };
    co_await shell(serial, words, QStringLiteral("mv"));
}

QCoro::Task<void> AdbService::remove(QString serial, QString path) const
{
    requireExactPath(path);
    const QStringList words { QStringLiteral("rm"), QStringLiteral("-rf"), q(path) };
    co_await shell(serial, words, QStringLiteral("rm"));
}

QCoro::Task<QByteArray> AdbService::fileHead(
    QString serial, QString path, qint64 maxBytes, std::shared_ptr<CancelToken> cancel) const
{
    const QString adb = m_adbPath;
    // exec-out, not shell: no terminal between the phone and us, so the bytes
    // arrive as they are. It passes the first word on as it is and quotes
    // every other one, so the quoted path goes inside that one word.
    const QStringList words { QStringLiteral("head -c ") + QString::number(maxBytes) + QLatin1Char(' ') + q(path) };
    ProcessOptions options;
    options.bound = m_bound;
    options.cancel = std::move(cancel);
    options.rawOutput = true;
    const ProcessResult result = co_await runOnPhone(adb, serial, words, options, PhoneChannel::execOut);
    if (result.exitCode != 0) {
        // Both streams arrive as one: what is left of the output is the phone's message.
        throw AdbException(QStringLiteral("reading %1 failed: %2").arg(path, phoneWords(result)));
    }
    co_return result.rawOutput;
}

} // namespace tarnwick
