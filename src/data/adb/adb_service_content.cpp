#include "core/logging/log_categories.h"
#include "core/models/path_text.h"
#include "data/adb/adb_service.h"
#include "data/adb/phone_command.h"

#include <QHash>
#include <QUrl>

namespace tarnwick {

namespace {

// Interface thread only; keyed by service instance and serial, so another
// adb (or a test's fresh service) asks again.
QHash<QString, DigestKind> &knownDigestKinds()
{
    static QHash<QString, DigestKind> kinds;
    return kinds;
}

QHash<QString, std::optional<int>> &knownSdkLevels()
{
    static QHash<QString, std::optional<int>> levels;
    return levels;
}

// Phones read at well above this; it only keeps a stuck checksum from
// running without end.
constexpr qint64 kSlowestHashBytesPerMs = 8 * 1024;

// Android 11 moved media indexing into the media provider, which takes a
// path through its own call; the scan broadcast is no longer heard there.
constexpr int kProviderScanSdk = 30;

} // namespace

QCoro::Task<DigestKind> AdbService::digestKind(QString serial, std::shared_ptr<CancelToken> cancel) const
{
    const QString key = QString::number(m_instance) + QLatin1Char('\n') + serial;
    if (const auto known = knownDigestKinds().constFind(key); known != knownDigestKinds().cend())
        co_return *known;
    const QString adb = m_adbPath;
    // Each tool is tried on empty input: a name on PATH that does not run counts as missing.
    const QStringList words { QStringLiteral("for"), QStringLiteral("t"), QStringLiteral("in"),
        QStringLiteral("sha256sum"), QStringLiteral("md5sum;"), QStringLiteral("do"), QStringLiteral("if"),
        QStringLiteral("$t"), QStringLiteral("</dev/null"), QStringLiteral(">/dev/null"), QStringLiteral("2>&1;"),
        QStringLiteral("then"), QStringLiteral("echo"), QStringLiteral("$t;"), QStringLiteral("break;"),
        QStringLiteral("fi;"), QStringLiteral("done") };
    ProcessOptions options;
    options.bound = m_bound;
    options.cancel = std::move(cancel);
    const ProcessResult result = co_await runOnPhone(adb, serial, words, options);
    if (result.exitCode == -1)
        throw AdbException(QStringLiteral("asking the phone for a checksum tool failed: ") + phoneWords(result));
    const QString tool = result.standardOutput.trimmed();
    const DigestKind kind = tool == QLatin1String("sha256sum") ? DigestKind::sha256
        : tool == QLatin1String("md5sum")                      ? DigestKind::md5
                                                               : DigestKind::none;
    qCDebug(lcAdb).noquote() << serial << "checks copies with"
                             << (tool.isEmpty() ? QStringLiteral("sizes only") : tool);
    knownDigestKinds().insert(key, kind);
    co_return kind;
}

QCoro::Task<FolderDigests> AdbService::folderDigests(
    QString serial, QString folder, QStringList names, qint64 bytes, std::shared_ptr<CancelToken> cancel) const
{
    const QString adb = m_adbPath;
    const std::chrono::milliseconds bound = m_bound;
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    QCoro::Task<DigestKind> asking = digestKind(serial, cancel);
    FolderDigests result { co_await std::move(asking), {} };
    if (result.kind == DigestKind::none || names.isEmpty())
        co_return result;
    const QString tool = result.kind == DigestKind::sha256 ? QStringLiteral("sha256sum") : QStringLiteral("md5sum");
    const std::chrono::milliseconds stretched
        = bound + std::chrono::milliseconds(std::max<qint64>(0, bytes) / kSlowestHashBytesPerMs);
    // One line per file, in order: its checksum, or "-" when it cannot be
    // read, so no name has to be read back from the output.
    for (qsizetype next = 0; next < names.size();) {
        QStringList script { QStringLiteral("for"), QStringLiteral("f"), QStringLiteral("in") };
        qsizetype length = 0;
        const qsizetype first = next;
        while (next < names.size() && (next == first || length < kScriptBudget)) {
            const QString word = q(posixJoin(folder, names[next]));
            length += word.size() + 1;
            script.append(word);
            ++next;
        }
        // A tool that escapes odd names marks the line with a leading "\".
        script += { QStringLiteral(";"), QStringLiteral("do"), QStringLiteral("h=$(") + tool, QStringLiteral("\"$f\""),
            QStringLiteral("2>/dev/null)"), QStringLiteral("&&"), QStringLiteral("h=${h#\\\\}"), QStringLiteral("&&"),
            QStringLiteral("echo"), QStringLiteral("\"${h%% *}\""), QStringLiteral("||"), QStringLiteral("echo"),
            QStringLiteral("-;"), QStringLiteral("done") };
        ProcessOptions options;
        options.bound = stretched;
        options.cancel = cancel;
        const ProcessResult run = co_await runOnPhone(adb, serial, script, options);
        const QStringList lines = adb::splitLines(run.standardOutput);
        if (run.exitCode != 0 || lines.size() != next - first) {
            throw AdbException(
                QStringLiteral("%1 in %2 failed: %3").arg(tool, folder, phoneWords(run)), ErrorCode::unknown);
        }
        for (const QString &line : lines) {
            const QString digest = line.trimmed().toLower();
            result.digests.append(digest == QLatin1String("-") ? QString() : digest);
        }
    }
    co_return result;
}

QCoro::Task<std::optional<int>> AdbService::sdkLevel(QString serial) const
{
    const QString key = QString::number(m_instance) + QLatin1Char('\n') + serial;
    if (const auto known = knownSdkLevels().constFind(key); known != knownSdkLevels().cend())
        co_return *known;
    const QStringList words { QStringLiteral("getprop"), QStringLiteral("ro.build.version.sdk") };
    const ProcessOptions options { m_bound, {}, false };
    const ProcessResult result = co_await runOnPhone(m_adbPath, serial, words, options);
    if (result.exitCode == -1)
        co_return std::nullopt; // not told: asked again next time
    bool ok = false;
    const int level = result.standardOutput.trimmed().toInt(&ok);
    const std::optional<int> sdk = ok && level > 0 ? std::optional<int>(level) : std::nullopt;
    knownSdkLevels().insert(key, sdk);
    co_return sdk;
}

QList<QStringList> AdbService::mediaScanCommands(std::optional<int> sdk, const QStringList &paths)
{
    static const QStringList kScanStatus { QStringLiteral("[ -z \"$scan_failed\" ]") };
    QList<QStringList> commands;
    if (!sdk || paths.isEmpty())
        return commands;
    QStringList current;
    qsizetype length = 0;
    for (const QString &path : paths) {
        QStringList words;
        if (*sdk >= kProviderScanSdk) {
            words = { QStringLiteral("content"), QStringLiteral("call"), QStringLiteral("--uri"),
                QStringLiteral("content://media"), QStringLiteral("--method"), QStringLiteral("scan_file"),
                QStringLiteral("--arg"), q(path) };
        } else {
            const QString uri = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
            words = { QStringLiteral("am"), QStringLiteral("broadcast"), QStringLiteral("-a"),
                QStringLiteral("android.intent.action.MEDIA_SCANNER_SCAN_FILE"), QStringLiteral("-d"), q(uri) };
        }
        // Each file on its own: one the scanner refuses does not stop the
        // rest, and the line's status says whether any was refused.
        words += { QStringLiteral("||"), QStringLiteral("scan_failed=1;") };
        const qsizetype size = words.join(QLatin1Char(' ')).size() + 1;
        if (!current.isEmpty() && length + size > kScriptBudget) {
            commands.append(current + kScanStatus);
            current.clear();
            length = 0;
        }
        current += words;
        length += size;
    }
    commands.append(current + kScanStatus);
    return commands;
}

QCoro::Task<void> AdbService::scanMedia(QString serial, QStringList paths) const
{
    const QString adb = m_adbPath;
    const std::chrono::milliseconds bound = m_bound;
    std::optional<int> sdk;
    try {
        sdk = co_await sdkLevel(serial);
    } catch (...) {
        qCWarning(lcAdb).noquote() << "media scan of" << paths.size() << "files on" << serial
                                   << "skipped: the Android version could not be read:"
                                   << errorText(std::current_exception());
        co_return;
    }
    const QList<QStringList> commands = mediaScanCommands(sdk, paths);
    if (commands.isEmpty()) {
        qCInfo(lcAdb).noquote() << "media scan on" << serial << "not needed (Android SDK"
                                << (sdk ? QString::number(*sdk) : QStringLiteral("unknown")) << ")";
        co_return;
    }
    for (const QStringList &words : commands) {
        try {
            const ProcessOptions options { bound, {}, false };
            const ProcessResult result = co_await runOnPhone(adb, serial, words, options);
            if (result.exitCode != 0) {
                qCWarning(lcAdb).noquote() << "media scan on" << serial << "failed:" << phoneWords(result);
                continue;
            }
            qCInfo(lcAdb).noquote() << "media scan on" << serial << ":" << words.join(QLatin1Char(' '));
        } catch (...) {
            qCWarning(lcAdb).noquote() << "media scan on" << serial << "failed:" << errorText(std::current_exception());
        }
    }
}

} // namespace tarnwick
