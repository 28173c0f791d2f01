#include "data/adb/adb_parser.h"

#include "core/models/entry_order.h"
#include "core/models/path_text.h"
#include "core/models/trash_item.h"
#include "data/fs/local_clock.h"

#include <QRegularExpression>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tarnwick::adb {

namespace {

// The first LF or CR from `p` on, or `end`.
const char16_t *nextBreak(const char16_t *p, const char16_t *end)
{
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
    // Eight code units at a time: lines of a long listing are long enough
    // that a call into the library per line costs more than the search.
    const __m128i lf = _mm_set1_epi16('\n');
    const __m128i cr = _mm_set1_epi16('\r');
    for (; end - p >= 8; p += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, lf), _mm_cmpeq_epi16(units, cr)));
        if (found != 0)
            return p + __builtin_ctz(unsigned(found)) / 2;
    }
#endif
    for (; p < end; ++p) {
        if (*p == u'\n' || *p == u'\r')
            return p;
    }
    return end;
}

// Calls `take` with each line of `text`; lines end at LF, CR or CR LF, and a
// break at the very end adds no empty line.
template <typename Take> void forEachLine(QStringView text, Take take)
{
    const char16_t *const begin = text.utf16();
    const char16_t *const end = begin + text.size();
    const char16_t *p = begin;
    while (p < end) {
        const char16_t *stop = nextBreak(p, end);
        if (stop == end) {
            take(text.sliced(p - begin, end - p));
            return;
        }
        take(text.sliced(p - begin, stop - p));
        p = stop + (*stop == u'\r' && stop + 1 < end && stop[1] == u'\n' ? 2 : 1);
    }
}

} // namespace

QStringList splitLines(const QString &text)
{
    QStringList lines;
    forEachLine(text, [&](QStringView line) { lines.append(line.toString()); });
    return lines;
}

namespace {

// What the status line prints before the number; the blank keeps it from
// being taken for a name in a listing (see takeStatusLine).
constexpr char kStatusMarker[] = "tarnwick-status ";

int codeAt(const QString &text, qsizetype i)
{
    return text.at(i).unicode();
}

int codeAt(const QByteArray &text, qsizetype i)
{
    return uchar(text.at(i));
}

template <typename Text> std::optional<int> cutStatusLine(Text &output)
{
    const QLatin1String marker(kStatusMarker);
    qsizetype at = -1;
    if constexpr (std::is_same_v<Text, QString>)
        at = output.lastIndexOf(marker);
    else
        at = output.lastIndexOf(QByteArrayView(marker.data(), marker.size()));
    if (at < 0)
        return std::nullopt;
    qsizetype end = output.size();
    if (end > at && codeAt(output, end - 1) == '\n')
        --end;
    if (end > at && codeAt(output, end - 1) == '\r')
        --end;
    const qsizetype digits = at + marker.size();
    if (end == digits || end - digits > 3)
        return std::nullopt;
    int status = 0;
    for (qsizetype i = digits; i < end; ++i) {
        const int c = codeAt(output, i);
        if (c < '0' || c > '9')
            return std::nullopt;
        status = status * 10 + (c - '0');
    }
    output.truncate(at);
    return status;
}

} // namespace

QStringList withStatusLine(QStringList words)
{
    words += { QStringLiteral(";"), QStringLiteral("echo"), QLatin1String(kStatusMarker).trimmed(),
        QStringLiteral("$?") };
    return words;
}

std::optional<int> takeStatusLine(QString &output)
{
    return cutStatusLine(output);
}

std::optional<int> takeStatusLine(QByteArray &output)
{
    return cutStatusLine(output);
}

ErrorCode errorCodeForAdbText(const QString &text)
{
    // adb's connect answers, matched as adb spells them: a phone that is off,
    // on another network or not listening.
    for (const char *words : { "timed out", "failed to connect", "Connection refused", "unable to connect" }) {
        if (text.contains(QLatin1String(words)))
            return ErrorCode::unreachable;
    }
    // The phone's tools (toybox, the shell) report errno texts.
    static const std::pair<const char *, ErrorCode> kPhoneWords[] = {
        { "No such file or directory", ErrorCode::notFound },
        { "Permission denied", ErrorCode::notAuthorized },
        { "Operation not permitted", ErrorCode::notAuthorized },
        { "device unauthorized", ErrorCode::notAuthorized },
        { "File exists", ErrorCode::alreadyExists },
        { "already exists", ErrorCode::alreadyExists },
        { "No space left on device", ErrorCode::noSpace },
    };
    for (const auto &[words, code] : kPhoneWords) {
        if (text.contains(QLatin1String(words), Qt::CaseInsensitive))
            return code;
    }
    return ErrorCode::unknown;
}

QList<AdbDevice> parseDevices(const QString &output)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QList<AdbDevice> devices;
    const QStringList lines = splitLines(output);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList words = line.split(whitespace, Qt::SkipEmptyParts);
        AdbDevice device;
        device.serial = words.at(0);
        device.state = words.size() > 1 ? words.at(1) : QStringLiteral("unknown");
        device.model = device.serial;
        for (const QString &word : words) {
            if (word.startsWith(QLatin1String("model:"))) {
                device.model = word.mid(6);
                break;
            }
        }
        device.authorized = device.state == QLatin1String("device");
        devices.append(device);
    }
    return devices;
}

// ---- device folder listings

namespace {

bool isBlank(QChar c)
{
    // The columns of ls are separated by ASCII blanks; other Unicode spaces
    // belong to names and must survive.
    constexpr quint64 blanks
        = (quint64(1) << ' ') | (1 << '\t') | (1 << '\v') | (1 << '\f') | (1 << '\r') | (1 << '\n');
    const char16_t u = c.unicode();
    return u <= ' ' && ((blanks >> u) & 1) != 0;
}

// Drops the blanks (and the CR) at the end of a line, but not a blank that
// `ls -b` escaped: "trail\ " names a file ending in a blank.
QStringView withoutTrailingBlanks(QStringView line)
{
    qsizetype end = line.size();
    while (end > 0 && isBlank(line.at(end - 1)))
        --end;
    qsizetype backslashes = 0;
    while (end - backslashes > 0 && line.at(end - backslashes - 1) == QLatin1Char('\\'))
        ++backslashes;
    if (backslashes % 2 == 1 && end < line.size() && line.at(end) == QLatin1Char(' '))
        ++end;
    return line.first(end);
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    while (begin < text.size() && isBlank(text.at(begin)))
        ++begin;
    return withoutTrailingBlanks(text.sliced(begin));
}

// Reads a whole number with an optional sign; none on anything else.
std::optional<qint64> readWholeNumber(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value > (quint64(std::numeric_limits<qint64>::max()) - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -qint64(value) : qint64(value);
}

int twoDigits(QStringView text, qsizetype at)
{
    const char16_t a = text.at(at).unicode();
    const char16_t b = text.at(at + 1).unicode();
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

// "{date} {time}" as the phone prints it (2024-01-31 23:59), else any ISO 8601
// form with a blank between date and time; no zone means local time.
std::optional<QDateTime> readModified(QStringView date, QStringView time, LocalClock &clock)
{
    if (date.size() == 10 && time.size() == 5 && date.at(4) == QLatin1Char('-') && date.at(7) == QLatin1Char('-')
        && time.at(2) == QLatin1Char(':')) {
        const int y1 = twoDigits(date, 0);
        const int y2 = twoDigits(date, 2);
        const int month = twoDigits(date, 5);
        const int day = twoDigits(date, 8);
        const int hour = twoDigits(time, 0);
        const int minute = twoDigits(time, 3);
        if (y1 >= 0 && y2 >= 0 && month >= 0 && day >= 0 && hour >= 0 && minute >= 0) {
            const QDate d(y1 * 100 + y2, month, day);
            const QTime t(hour, minute);
            if (!d.isValid() || !t.isValid())
                return std::nullopt;
            return clock.fromLocal(d, t);
        }
    }
    const QDateTime parsed = QDateTime::fromString(date.toString() + QLatin1Char(' ') + time.toString(), Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

// Whether the text holds a backslash, a slash or a NUL.
bool holdsEscapeSlashOrNul(QStringView text)
{
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
    const __m128i backslash = _mm_set1_epi16('\\');
    const __m128i slash = _mm_set1_epi16('/');
    const __m128i nul = _mm_setzero_si128();
    for (; end - p >= 8; p += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i found
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, backslash), _mm_cmpeq_epi16(units, slash)),
                _mm_cmpeq_epi16(units, nul));
        if (_mm_movemask_epi8(found) != 0)
            return true;
    }
#endif
    for (; p < end; ++p) {
        if (*p == u'\\' || *p == u'/' || *p == 0)
            return true;
    }
    return false;
}

// A lone low surrogate: one that does not end a pair.
bool isLoneEscapedByte(QStringView text, qsizetype i)
{
    return isEscapedDeviceByte(text.at(i).unicode()) && (i == 0 || !text.at(i - 1).isHighSurrogate());
}

std::optional<FileEntry> parseLongLine(QStringView line, const QString &prefix, LocalClock &clock)
{
    line = withoutTrailingBlanks(line);
    const qsizetype end = line.size();
    if (line.isEmpty() || line.startsWith(QLatin1String("total ")))
        return std::nullopt;

    // The first seven columns, then where the name begins.
    QStringView columns[7];
    qsizetype i = 0;
    for (QStringView &column : columns) {
        while (i < end && isBlank(line.at(i)))
            ++i;
        const qsizetype start = i;
        while (i < end && !isBlank(line.at(i)))
            ++i;
        if (start == i)
            return std::nullopt;
        column = line.sliced(start, i - start);
    }
    while (i < end && isBlank(line.at(i)))
        ++i;
    if (i == end)
        return std::nullopt;

    const QStringView permissions = columns[0];
    if (permissions.size() < 10)
        return std::nullopt;
    const QChar type = permissions.at(0);
    const bool isDir = type == QLatin1Char('d');
    const bool isLink = type == QLatin1Char('l');
    if (!isDir && !isLink && type != QLatin1Char('-'))
        return std::nullopt;

    // `ls -b` escapes every blank of a name, so the name runs to the end of
    // the line, or for a link that -L could not follow, to its " -> ".
    QStringView shown = line.sliced(i);
    if (isLink) {
        const qsizetype arrow = shown.indexOf(QLatin1String(" -> "));
        if (arrow >= 0)
            shown.truncate(arrow);
    }
    // Most names hold no backslash, slash or NUL: then the name is the text
    // as shown, and one pass tells so (the checks below cost a pass each).
    const bool asShown = !holdsEscapeSlashOrNul(shown);
    bool readable = true;
    QString name;
    if (asShown) {
        if (shown.isEmpty() || shown == QLatin1String(".") || shown == QLatin1String(".."))
            return std::nullopt;
        name = shown.toString();
    } else {
        std::optional<QString> exact = unescapeLsName(shown);
        readable = exact.has_value();
        name = readable ? std::move(*exact) : shown.toString();
        if (!isPlainName(name) || !isPlainName(shown))
            return std::nullopt;
    }

    FileEntry entry;
    if (readable) {
        entry.path = QString(prefix.size() + name.size(), Qt::Uninitialized);
        std::copy(prefix.cbegin(), prefix.cend(), entry.path.begin());
        std::copy(name.cbegin(), name.cend(), entry.path.begin() + prefix.size());
    }
    entry.name = std::move(name);
    entry.isDir = isDir;
    entry.location = FileLocation::device;
    entry.size = isDir ? -1 : readWholeNumber(columns[4]).value_or(-1);
    entry.modified = readModified(columns[5], columns[6], clock);
    return entry;
}

} // namespace

QString shellWord(QStringView text)
{
    QString word;
    QString run;
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        run.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        word += QLatin1Char('\'') + run + QLatin1Char('\'');
        run.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLoneEscapedByte(text, i)) {
            flush();
            word += QStringLiteral("\"$(printf '\\%1')\"")
                        .arg(uint(text.at(i).unicode() & 0xff), 3, 8, QLatin1Char('0'));
        } else {
            run.append(text.at(i));
        }
    }
    flush();
    return word.isEmpty() ? QStringLiteral("''") : word;
}

bool isActionableDevicePath(QStringView path)
{
    return path.startsWith(QLatin1Char('/')) && !path.contains(QChar(u'\0'));
}

std::optional<QString> unescapeLsName(QStringView escaped)
{
    if (!escaped.contains(QLatin1Char('\\')))
        return escaped.toString();
    QByteArray bytes;
    qsizetype runStart = 0;
    const qsizetype n = escaped.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (escaped.at(i) != QLatin1Char('\\'))
            continue;
        bytes += encodeDeviceName(escaped.sliced(runStart, i - runStart));
        if (i + 1 >= n)
            return std::nullopt;
        const char16_t c = escaped.at(i + 1).unicode();
        static constexpr char kLetters[] = "abefnrtv";
        static constexpr char kControls[] = "\a\b\x1b\f\n\r\t\v";
        if (c >= '0' && c <= '7') {
            if (i + 3 >= n)
                return std::nullopt;
            int value = 0;
            for (int k = 1; k <= 3; ++k) {
                const char16_t digit = escaped.at(i + k).unicode();
                if (digit < '0' || digit > '7')
                    return std::nullopt;
                value = value * 8 + (digit - '0');
            }
            if (value > 0xff)
                return std::nullopt;
            bytes.append(char(value));
            i += 3;
        } else if (const char *letter = c < 0x80 && c != 0 ? std::strchr(kLetters, char(c)) : nullptr) {
            bytes.append(kControls[letter - kLetters]);
            i += 1;
        } else if (c == ' ' || (c > 0x20 && c < 0x7f && !QChar::isLetterOrNumber(c))) {
            bytes.append(char(c));
            i += 1;
        } else {
            return std::nullopt;
        }
        runStart = i + 1;
    }
    bytes += encodeDeviceName(escaped.sliced(runStart));
    return decodeDeviceName(bytes);
}

QString listingPrefix(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

std::optional<FileEntry> parseLsLine(QStringView line, const QString &prefix)
{
    LocalClock clock;
    return parseLongLine(line, prefix, clock);
}

QList<FileEntry> parseLsLa(const QString &output, const QString &prefix)
{
    QList<FileEntry> entries;
    LocalClock clock;
    const auto take = [&](QStringView line) {
        if (line.isEmpty())
            return;
        std::optional<FileEntry> entry = parseLongLine(line, prefix, clock);
        if (entry && entry->name != QLatin1String(kPhoneTrashFolderName))
            entries.append(std::move(*entry));
    };
    forEachLine(output, take);
    return sortByNameFoldersFirst(std::move(entries));
}

QList<FileEntry> parseNamesOnly(const QString &output, const QString &prefix)
{
    QList<FileEntry> entries;
    for (const QString &rawLine : splitLines(output)) {
        QStringView line = trimmedBlanks(rawLine);
        if (line.isEmpty() || line == QLatin1String("./") || line == QLatin1String("../"))
            continue;
        const bool isDir = line.endsWith(QLatin1Char('/'));
        if (isDir)
            line.chop(1);
        std::optional<QString> exact = unescapeLsName(line);
        const bool readable = exact.has_value();
        QString name = readable ? std::move(*exact) : line.toString();
        if (!isPlainName(name) || !isPlainName(line) || name == QLatin1String(kPhoneTrashFolderName))
            continue;
        FileEntry entry;
        entry.name = std::move(name);
        if (readable)
            entry.path = prefix + entry.name;
        entry.isDir = isDir;
        entry.location = FileLocation::device;
        entries.append(std::move(entry));
    }
    return sortByNameFoldersFirst(std::move(entries));
}

// ---- transfer output

QString stripTerminalControls(QStringView text)
{
    constexpr char16_t esc = 0x1b;
    QString clean;
    clean.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == esc || c == 0x9b) {
            if (c == 0x9b || (i + 1 < n && text.at(i + 1) == QLatin1Char('['))) {
                // CSI: parameter and intermediate bytes, then one final byte.
                i += c == 0x9b ? 1 : 2;
                while (i < n && text.at(i).unicode() >= 0x20 && text.at(i).unicode() <= 0x3f)
                    ++i;
                continue; // i is on the final byte (or past the end)
            }
            if (i + 1 >= n)
                break;
            const char16_t kind = text.at(i + 1).unicode();
            if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
                // A control string, ended by BEL or ESC backslash.
                i += 2;
                while (i < n && text.at(i).unicode() != 0x07
                    && !(text.at(i).unicode() == esc && i + 1 < n && text.at(i + 1) == QLatin1Char('\\')))
                    ++i;
                if (i < n && text.at(i).unicode() == esc)
                    ++i;
                continue;
            }
            // Other escape sequences: intermediates, then one final byte.
            ++i;
            while (i < n && text.at(i).unicode() >= 0x20 && text.at(i).unicode() <= 0x2f)
                ++i;
            continue;
        }
        if ((c < 0x20 && c != '\t') || (c >= 0x7f && c <= 0x9f))
            continue;
        clean.append(QChar(c));
    }
    return clean;
}

std::optional<TransferProgress> progressRecord(QStringView line)
{
    static const QRegularExpression pattern(QStringLiteral("\\[\\s*(\\d+)%\\]"));
    const QString message = line.trimmed().toString();
    if (message.isEmpty())
        return std::nullopt;
    TransferProgress record;
    record.message = message;
    const QRegularExpressionMatch match = pattern.match(message);
    if (match.hasMatch())
        record.fraction = match.capturedView(1).toDouble() / 100.0;
    return record;
}

QStringList LineSplitter::feed(QByteArrayView bytes)
{
    QStringList lines;
    feedBytes(bytes, [&](QByteArrayView line) {
        lines.append(QString::fromUtf8(line));
        return true;
    });
    return lines;
}

void LineSplitter::feedBytes(QByteArrayView bytes, const std::function<bool(QByteArrayView line)> &take)
{
    qsizetype start = 0;
    qsizetype i = m_pending.size();
    m_pending.append(bytes);
    for (; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        if (c != '\n' && (c != '\r' || m_ends == Ends::lfOnly))
            continue;
        const qsizetype begin = std::exchange(start, i + 1);
        if (i > begin && !take(QByteArrayView(m_pending).sliced(begin, i - begin)))
            break;
    }
    m_pending.remove(0, start);
}

QString LineSplitter::finish()
{
    return QString::fromUtf8(finishBytes());
}

std::optional<qint64> parseDfAvailable(const QString &output)
{
    // "Filesystem 1K-blocks Used Available Use% Mounted on", one line per
    // volume; a long device name may push the figures onto a line of their
    // own, so the figures are read back from the use percentage.
    const QStringList lines = splitLines(output);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QStringList fields = line->split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype i = 3; i < fields.size(); ++i) {
            if (!fields.at(i).endsWith(QLatin1Char('%')))
                continue;
            bool ok = false;
            const qint64 kib = fields.at(i - 1).toLongLong(&ok);
            bool sized = false;
            fields.at(i - 3).toLongLong(&sized);
            if (ok && sized && kib >= 0)
                return kib * 1024;
        }
    }
    return std::nullopt;
}

} // namespace tarnwick::adb
