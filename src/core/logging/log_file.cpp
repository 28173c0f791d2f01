#include "core/logging/log_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <memory>

namespace tarnwick {

namespace {

struct Sink {
    QMutex mutex;
    QString folder;
    std::unique_ptr<QFile> file;
    bool echo = false;
    QtMessageHandler previous = nullptr;
};

// Never destroyed: threads and Qt's own shutdown may still log after main()
// returns, and a handler writing through a destroyed sink corrupts the heap.
Sink &sink()
{
    static Sink *const instance = new Sink;
    return *instance;
}

thread_local bool t_writing = false;

QString rotatedName(int n)
{
    return n == 0 ? LogFile::kFileName : LogFile::kFileName + QLatin1Char('.') + QString::number(n);
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

// Called with the mutex held.
bool openFile(Sink &s)
{
    s.file = std::make_unique<QFile>(QDir(s.folder).filePath(LogFile::kFileName));
    if (!s.file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        s.file.reset();
        return false;
    }
    return true;
}

// Called with the mutex held. Only the application's own log files move here.
void rotate(Sink &s)
{
    s.file.reset();
    const QDir dir(s.folder);
    QFile::remove(dir.filePath(rotatedName(LogFile::kKept)));
    for (int n = LogFile::kKept - 1; n >= 0; --n)
        QFile::rename(dir.filePath(rotatedName(n)), dir.filePath(rotatedName(n + 1)));
    openFile(s);
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Sink &s = sink();
    bool written = false;
    if (!t_writing) {
        t_writing = true;
        QMutexLocker lock(&s.mutex);
        if (s.file) {
            const QString line
                = QStringLiteral("%1 %2 %3: %4\n")
                      .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), QLatin1String(levelName(type)),
                          QLatin1String(context.category ? context.category : "default"), message);
            written = s.file->write(line.toUtf8()) > 0 && s.file->flush();
            if (s.file->size() > LogFile::kMaxBytes)
                rotate(s);
        }
        t_writing = false;
    }
    // A critical or fatal message (the toolkit cannot start) is never kept from the console.
    const bool severe = type == QtCriticalMsg || type == QtFatalMsg;
    if ((s.echo || severe || !written) && s.previous)
        s.previous(type, context, message);
}

} // namespace

QString LogFile::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("logs"));
}

void LogFile::install(const QString &folder, bool echo)
{
    Sink &s = sink();
    {
        QMutexLocker lock(&s.mutex);
        s.folder = folder;
        s.echo = echo;
        s.file.reset();
        if (QDir().mkpath(folder))
            openFile(s);
    }
    QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    if (previous != handleMessage)
        s.previous = previous;
}

void LogFile::uninstall()
{
    Sink &s = sink();
    qInstallMessageHandler(s.previous);
    QMutexLocker lock(&s.mutex);
    s.file.reset();
    s.previous = nullptr;
}

QStringList LogFile::lastLines(const QString &folder, int count)
{
    QStringList lines;
    const QDir dir(folder);
    for (int n = 0; n <= kKept && lines.size() < count; ++n) {
        QFile file(dir.filePath(rotatedName(n)));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            break;
        // A rotated file holds about kMaxBytes; reading it whole is bounded.
        QStringList fileLines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const qsizetype wanted = count - lines.size();
        if (fileLines.size() > wanted)
            fileLines = fileLines.mid(fileLines.size() - wanted);
        lines = fileLines + lines;
    }
    return lines;
}

} // namespace tarnwick
