#pragma once

#include "data/adb/process_runner.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tarnwick {

// How a command reaches the phone's shell. `shell` passes the words as they
// are and adb joins them with blanks; `exec-out` (raw bytes, no terminal)
// quotes every word after the first, so its command line goes as one word.
enum class PhoneChannel { shell, execOut };

// Runs a command line in the phone's shell through adb and gives the
// command's own status in exitCode on every phone (see adb::withStatusLine),
// with the status line cut from the output. When the phone did not tell it
// (adb could not reach the phone, the connection dropped) exitCode is adb's
// own exit code, or -1 where adb said 0. Fails as runProcess does.
QCoro::Task<ProcessResult> runOnPhone(QString adbPath, QString serial, QStringList words, ProcessOptions options = {},
    PhoneChannel channel = PhoneChannel::shell);

// The phone's own words about a failed command: its standard error, else its
// standard output (where both streams arrive without the shell protocol),
// trimmed; when it said nothing, what is known of why.
QString phoneWords(const ProcessResult &result);

} // namespace tarnwick
