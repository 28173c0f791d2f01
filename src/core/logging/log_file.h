#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tarnwick {

// The diagnostics log users can send: every message that passes the logging
// filter is appended as one line to {folder}/tarnwick.log. Once that file
// passes kMaxBytes it becomes tarnwick.log.1 (older ones move up to .kKept,
// the oldest goes), so the log never takes more than a few MiB.
//
// The handler is process-wide, as Qt's message handler is. Messages may come
// from any thread; a message raised while a line is being written is dropped.
class LogFile {
public:
    static constexpr qint64 kMaxBytes = 1 << 20;
    static constexpr int kKept = 3;
    static inline const QString kFileName = QStringLiteral("tarnwick.log");

    // "logs" in the application support folder.
    static QString defaultFolder();

    // Starts writing to `folder`. With echo, messages also reach the handler
    // that was installed before (the console); without, the console stays
    // quiet but for critical and fatal messages. When the folder cannot be
    // written, messages go to the console.
    static void install(const QString &folder, bool echo);
    // Stops writing and restores the previous handler.
    static void uninstall();

    // The last `count` lines of the log in `folder`, oldest first, reaching
    // into the rotated files when the current one is short. Reads the disk.
    static QStringList lastLines(const QString &folder, int count);
};

} // namespace tarnwick
