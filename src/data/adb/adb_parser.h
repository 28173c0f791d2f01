#pragma once

#include "core/errors/errors.h"
#include "core/models/device_name.h"
#include "core/models/file_entry.h"
#include "core/models/transfer_progress.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>
#include <utility>

// Pure functions that turn adb's output into values. Kept apart from running
// adb so they can be tested on captured output and measured alone.
namespace tarnwick::adb {

// One line of `adb devices -l`. Equal when the serials are.
struct AdbDevice {
    QString serial;
    QString model;
    bool authorized = false;
    QString state;

    bool operator==(const AdbDevice &other) const { return serial == other.serial; }
};

// Splits at CR, LF or CR LF. A trailing line break does not add an empty line.
QStringList splitLines(const QString &text);

// Parses `adb devices -l`: the first line is adb's header and is dropped.
QList<AdbDevice> parseDevices(const QString &output);

// The code for what adb or a phone command said when it failed (its stderr,
// or a connect answer); unknown when the words say nothing decisive.
ErrorCode errorCodeForAdbText(const QString &text);

// ---- the status of a phone-side command
// adb hands on a phone command's exit status only over the shell protocol:
// without it (Android 6 and older, some boxes) `adb shell` exits 0 whatever
// happened, and `adb exec-out` always does. So every command line sent to
// the phone ends by printing its status, and that line is read instead.

// The words of a command line followed by those that print its status. The
// line must not end the shell itself (`exit`) nor end in ";": its status is
// that of its last command.
QStringList withStatusLine(QStringList words);
// Cuts the status line off the end of what the phone printed and reads it;
// none, and nothing cut, when the output does not end in one (the command
// did not finish). A listing never ends in one by chance: `ls -b` prints the
// blank inside it as "\ ".
std::optional<int> takeStatusLine(QString &output);
std::optional<int> takeStatusLine(QByteArray &output);

// ---- device folder listings

// The folder with exactly one trailing "/": what entry paths are built on.
QString listingPrefix(const QString &folder);

using tarnwick::decodeDeviceName;
using tarnwick::encodeDeviceName;

// Quotes a text for the phone's POSIX shell as one word that yields exactly the
// bytes of encodeDeviceName(text): apostrophes around valid text, printf for
// the bytes that are not UTF-8.
QString shellWord(QStringView text);

// Whether a device path may be handed to a command: absolute and without NUL.
// Entries whose name could not be read exactly carry an empty path.
bool isActionableDevicePath(QStringView path);

// A name as `ls -b` prints it ("\ " for a blank, "\\", "\n", "\t", "\351"
// for a byte); none when it holds an escape that cannot be read.
std::optional<QString> unescapeLsName(QStringView escaped);

// One line of the phone's `ls -laLb` (permissions, links, owner, group, size,
// date, time, name...). None for the total line, dot entries, devices,
// sockets, pipes and anything that does not have that form. The name is taken
// from its position in the line and its escapes are read back into bytes; a
// name that cannot be read exactly gives an entry with an empty path. A
// (dangling) link's " -> target" is cut off.
std::optional<FileEntry> parseLsLine(QStringView line, const QString &prefix);

// A whole `ls -la` output: parsed lines without the trash folder, sorted.
// Pure and thread-safe; runs on a background worker for long listings.
QList<FileEntry> parseLsLa(const QString &output, const QString &prefix);

// The fallback `ls -1apLb` output: one escaped name a line, folders end in "/".
// Sizes are -1 here; the caller measures the files.
QList<FileEntry> parseNamesOnly(const QString &output, const QString &prefix);

// ---- transfer output

// Removes terminal control sequences (CSI, OSC, other ESC sequences) and
// the remaining C0 control characters except tab.
QString stripTerminalControls(QStringView text);

// The record for one output line of `adb push`/`pull`: none for a line that is
// empty once trimmed; the fraction comes from a "[ 42%]" anywhere in it.
std::optional<TransferProgress> progressRecord(QStringView line);

// The bytes still free on the volume `df -k PATH` reported; none when the
// answer has no line with a use percentage after its available figure.
std::optional<qint64> parseDfAvailable(const QString &output);

// Cuts a byte stream into lines at CR, LF or CR LF as it arrives (or at LF
// alone); a line split across two reads, even inside a UTF-8 sequence, comes
// out whole. Empty lines are dropped.
class LineSplitter {
public:
    enum class Ends { crOrLf, lfOnly };
    explicit LineSplitter(Ends ends = Ends::crOrLf)
        : m_ends(ends)
    {
    }

    // The complete lines in `bytes` (with what was held back before it).
    QStringList feed(QByteArrayView bytes);
    // What is left after the stream ended, as a last line (may be empty).
    QString finish();

    // The same, as bytes, for text that need not be UTF-8; `take` returns
    // false to hear no more of this read.
    void feedBytes(QByteArrayView bytes, const std::function<bool(QByteArrayView line)> &take);
    QByteArray finishBytes() { return std::exchange(m_pending, {}); }

private:
    QByteArray m_pending;
    Ends m_ends;
};

} // namespace tarnwick::adb
