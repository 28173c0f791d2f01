#pragma once

// The application's logging categories. All are silent by default; --verbose
// (or QT_LOGGING_RULES, e.g. "tarnwick.http.debug=true") turns them on, and
// the log file (LogFile) records whatever passes.
//
//   tarnwick.adb       every adb call: command line, exit code, duration
//   tarnwick.http      every companion request: method, endpoint, status, duration
//   tarnwick.transfer  copies and moves between the panes
//   tarnwick.db        the listing cache and the trash records
//
// Never log file contents, the companion PIN or a pairing code.

#include <QLoggingCategory>
#include <QStringList>

namespace tarnwick {

Q_DECLARE_LOGGING_CATEGORY(lcAdb)
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
Q_DECLARE_LOGGING_CATEGORY(lcTransfer)
Q_DECLARE_LOGGING_CATEGORY(lcDb)

// The filter rules --verbose sets.
inline constexpr char kVerboseLoggingRules[] = "tarnwick.*=true";

// A command line as a shell would take it, for the log. The pairing code of
// `adb pair` is masked.
QString commandForLog(const QString &program, const QStringList &arguments);

} // namespace tarnwick
