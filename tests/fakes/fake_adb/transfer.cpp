// push and pull: real copies between this computer and the phone's folders,
// with adb's output: progress lines only on a terminal, rewritten in place;
// errors and the summary on standard output.
#include "fake_adb.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fake {

namespace {

constexpr qint64 kChunk = 64 * 1024; // adb's largest sync packet

// Like adb's own: a "smart" terminal gets progress lines rewritten in place,
// anything else only the full lines.
class Printer {
public:
    Printer()
    {
        const QByteArray term = qgetenv("TERM");
        m_smart = ::isatty(STDOUT_FILENO) && !term.isEmpty() && term != "dumb";
        struct winsize size { };
        if (m_smart && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
            m_columns = size.ws_col;
    }

    void progress(const QString &line)
    {
        if (m_smart)
            out(QByteArray("\r") + elided(line).toUtf8() + "\x1b[K");
    }

    void info(const QString &line)
    {
        if (m_smart)
            out(QByteArray("\r") + line.toUtf8() + "\x1b[K\n");
        else
            out(line.toUtf8() + "\n");
    }

    int error(const QString &message)
    {
        info(QStringLiteral("adb: error: ") + message);
        return 1;
    }

private:
    QString elided(const QString &line) const
    {
        if (m_columns <= 3 || line.size() <= m_columns)
            return line;
        const int keep = (m_columns - 3) / 2;
        return line.left(keep) + QStringLiteral("...") + line.right(keep);
    }

    bool m_smart = false;
    int m_columns = 0;
};

// Scripted trouble for one direction ("push" or "pull"):
//   cut/<verb>   "P" dies once P percent are copied (partial copy removed,
//                exit 1); "P kill" is killed by a signal there instead,
//                leaving the partial copy; "P keep" exits 1 leaving it.
//                Lines after the first are printed on standard output as
//                adb's last words ("adb: error: ...: No space left on device").
//   slow/<verb>  at most this many bytes per second.
//   stall/<verb> "P": once P percent are copied, goes silent and hangs
//                (a phone that stopped answering); "P once" only on the
//                first run, which removes the file.
struct Trouble {
    int cutPercent = -1;
    bool killed = false;
    bool keepPartial = false;
    QString lastWords;
    qint64 bytesPerSecond = 0;
    int stallPercent = -1;
    // Copies keep the source's modification time (pull -a; push always).
    bool keepTimes = false;
    // A push cut off without last words of its own says what adb says when
    // the phone stops taking the bytes.
    bool push = false;

    static Trouble load(const QString &verb)
    {
        Trouble trouble;
        const QString cutText = readText(home() + QStringLiteral("/cut/") + verb);
        const qsizetype lineEnd = cutText.indexOf(QLatin1Char('\n'));
        const QStringList cut
            = cutText.left(lineEnd < 0 ? cutText.size() : lineEnd).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!cut.isEmpty()) {
            trouble.cutPercent = cut.first().trimmed().toInt();
            trouble.killed = cut.value(1).trimmed() == QLatin1String("kill");
            trouble.keepPartial = cut.value(1).trimmed() == QLatin1String("keep");
            if (lineEnd >= 0)
                trouble.lastWords = cutText.mid(lineEnd + 1).trimmed();
        }
        trouble.bytesPerSecond = readText(home() + QStringLiteral("/slow/") + verb).trimmed().toLongLong();
        const QString stallFile = home() + QStringLiteral("/stall/") + verb;
        const QStringList stall = readText(stallFile).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!stall.isEmpty()) {
            trouble.stallPercent = stall.first().trimmed().toInt();
            if (stall.value(1).trimmed() == QLatin1String("once"))
                QFile::remove(stallFile);
        }
        return trouble;
    }
};

struct Copy {
    QString from; // path on this computer
    QString to; // path on this computer
    QString devicePath; // the phone-side name adb shows in progress lines
};

struct Plan {
    QList<Copy> files;
    QStringList folders; // to create, parents first
    QList<QPair<QString, QString>> links; // where, what it points to
    qint64 bytes = 0;
};

QString lastComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Where one source lands: inside the destination when that is a folder,
// else at the destination itself.
QString landing(const QString &source, const QString &destination, bool destinationIsDir)
{
    return destinationIsDir ? destination + QLatin1Char('/') + lastComponent(source) : destination;
}

// Adds a source (file or folder tree) to the plan. `devicePathOf` names a
// computer-side path of the copy by its phone-side name.
QString readLink(const QString &path)
{
    QByteArray text(4096, Qt::Uninitialized);
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), text.data(), size_t(text.size()));
    return size < 0 ? QString() : QFile::decodeName(text.left(size));
}

template <typename DeviceName>
void plan(Plan &plan, const QString &source, const QString &destination, DeviceName devicePathOf)
{
    const QString from = QDir::cleanPath(source);
    const QString to = QDir::cleanPath(destination);
    const QFileInfo info(from);
    if (!info.isDir()) {
        plan.files.append({ from, to, devicePathOf(from, to) });
        plan.bytes += info.size();
        return;
    }
    plan.folders.append(to);
    QDirIterator it(
        from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList entries;
    while (it.hasNext())
        entries.append(it.next());
    entries.sort();
    for (const QString &entry : entries) {
        const QString target = to + entry.mid(from.size());
        const QFileInfo info(entry);
        if (info.isSymLink()) {
            plan.links.append({ target, readLink(entry) });
        } else if (info.isDir()) {
            plan.folders.append(target);
        } else {
            plan.files.append({ entry, target, devicePathOf(entry, target) });
            plan.bytes += info.size();
        }
    }
}

QString rate(qint64 bytes, qint64 nanoseconds)
{
    const double seconds = double(nanoseconds) / 1e9;
    const double megabytesPerSecond = seconds > 0 ? double(bytes) / seconds / (1024.0 * 1024.0) : 0.0;
    return QStringLiteral("%1 MB/s (%2 bytes in %3s)")
        .arg(megabytesPerSecond, 0, 'f', 1)
        .arg(bytes)
        .arg(seconds, 0, 'f', 3);
}

QString counted(qsizetype files, const char *verb)
{
    return QStringLiteral("%1 file%2 %3, 0 skipped.").arg(files).arg(files == 1 ? "" : "s", QLatin1String(verb));
}

// The length of the hole at `offset`, 0 where there is data (or the system
// does not tell).
qint64 holeAt(QFile &file, qint64 offset, qint64 size)
{
#if defined(SEEK_DATA)
    if (offset >= size)
        return 0;
    const off_t data = ::lseek(file.handle(), off_t(offset), SEEK_DATA);
    const int error = errno;
    ::lseek(file.handle(), off_t(offset), SEEK_SET);
    if (data < 0)
        return error == ENXIO ? size - offset : 0;
    return qint64(data) - offset;
#else
    Q_UNUSED(file);
    Q_UNUSED(offset);
    Q_UNUSED(size);
    return 0;
#endif
}

// Copies the plan, printing progress the way adb does. When the transfer is
// cut, the receiving side deletes the file it was writing. `createError`
// words a failure to create a copy (its path, the reason).
// A push copies files and links only, as adb does: a folder with nothing in it is not
// made on the phone; a pull makes every folder.
template <typename CreateError>
int copyAll(const Plan &plan, const Trouble &trouble, Printer &printer, CreateError createError, bool makeFolders)
{
    for (const QString &folder : plan.folders) {
        if (makeFolders && !QDir().mkpath(folder))
            return printer.error(createError(folder, QStringLiteral("Cannot create directory")));
    }
    const qint64 cutAt = trouble.cutPercent >= 0 ? plan.bytes * trouble.cutPercent / 100 : -1;
    const qint64 stallAt = trouble.stallPercent >= 0 ? plan.bytes * trouble.stallPercent / 100 : -1;
    qint64 copied = 0;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (const Copy &copy : plan.files) {
        QFile source(copy.from);
        QFile target(copy.to);
        if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return printer.error(QStringLiteral("cannot open '%1': %2").arg(copy.devicePath, source.errorString()));
        QDir().mkpath(QFileInfo(copy.to).path());
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return printer.error(createError(copy.to, target.errorString()));
        const qint64 size = source.size();
        qint64 fileCopied = 0;
        for (;;) {
            // A hole in the source stays a hole in the copy, so that tests of
            // files past 4 GiB take neither minutes nor disk space. Trouble is
            // played in the data only.
            if (const qint64 hole = holeAt(source, fileCopied, size); hole > 0) {
                if (!source.seek(fileCopied + hole) || !target.seek(fileCopied + hole))
                    return printer.error(QStringLiteral("seek failed: %1").arg(source.errorString()));
                copied += hole;
                fileCopied += hole;
                const int overall = plan.bytes > 0 ? int(copied * 100 / plan.bytes) : 0;
                printer.progress(
                    QStringLiteral("[%1] %2").arg(QStringLiteral("%1%").arg(overall), 4).arg(copy.devicePath));
                if (fileCopied >= size && !target.resize(size))
                    return printer.error(QStringLiteral("write failed: %1").arg(target.errorString()));
                continue;
            }
            qint64 want = kChunk;
            const bool cutting = cutAt >= 0 && copied + want >= cutAt && copied + source.bytesAvailable() > cutAt;
            if (cutting)
                want = cutAt - copied;
            const qint64 count = want > 0 ? source.read(buffer.data(), want) : 0;
            if (count < 0)
                return printer.error(QStringLiteral("read failed: %1").arg(source.errorString()));
            if (count > 0 && target.write(buffer.constData(), count) != count)
                return printer.error(QStringLiteral("write failed: %1").arg(target.errorString()));
            copied += count;
            fileCopied += count;
            if (count > 0 || cutting) {
                const int overall = plan.bytes > 0 ? int(copied * 100 / plan.bytes) : 0;
                QString line
                    = QStringLiteral("[%1] %2").arg(QStringLiteral("%1%").arg(overall), 4).arg(copy.devicePath);
                if (plan.files.size() > 1 && size > 0)
                    line += QStringLiteral(": %1%").arg(fileCopied * 100 / size);
                printer.progress(line);
            }
            if (cutting) {
                target.close();
                if (trouble.killed)
                    ::raise(SIGKILL);
                if (!trouble.lastWords.isEmpty())
                    printer.info(trouble.lastWords);
                else if (trouble.push)
                    printer.info(QStringLiteral("adb: error: failed to copy '%1' to '%2': couldn't read from device")
                                     .arg(copy.from, copy.devicePath));
                if (!trouble.keepPartial)
                    QFile::remove(copy.to);
                return 1;
            }
            if (stallAt >= 0 && copied >= stallAt) {
                for (;;)
                    QThread::sleep(60);
            }
            if (count == 0)
                break;
            if (trouble.bytesPerSecond > 0)
                QThread::usleep(static_cast<unsigned long>(count * 1000000 / trouble.bytesPerSecond));
        }
        if (trouble.keepTimes)
            target.setFileTime(QFileInfo(copy.from).lastModified(), QFileDevice::FileModificationTime);
    }
    // adb sends a link as a link, with the text it holds, not what it points to.
    if (!makeFolders) {
        for (const auto &[where, text] : plan.links) {
            QDir().mkpath(QFileInfo(where).path());
            if (::symlink(QFile::encodeName(text).constData(), QFile::encodeName(where).constData()) != 0)
                return printer.error(createError(where, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    return 0;
}

} // namespace

// adb pull [-a] DEVICE_PATH... COMPUTER_PATH
int pullCommand(const Invocation &invocation)
{
    Printer printer;
    QStringList paths;
    for (const QString &word : invocation.arguments.mid(1)) {
        if (!word.startsWith(QLatin1Char('-')) || !paths.isEmpty())
            paths.append(word);
    }
    if (paths.size() < 2)
        return printer.error(QStringLiteral("pull requires an argument"));
    const QString destination = paths.takeLast();
    const bool destinationIsDir = QFileInfo(destination).isDir();
    if (paths.size() > 1 && !destinationIsDir)
        return printer.error(QStringLiteral("target '%1' is not a directory").arg(destination));

    QElapsedTimer timer;
    timer.start();
    Trouble trouble = Trouble::load(QStringLiteral("pull"));
    trouble.keepTimes = invocation.arguments.contains(QStringLiteral("-a"));
    int status = 0;
    for (const QString &source : paths) {
        const QString from = hostPath(invocation.serial, source);
        if (!QFileInfo::exists(from)) {
            status = printer.error(
                QStringLiteral("failed to stat remote object '%1': No such file or directory").arg(source));
            continue;
        }
        const QString to = landing(source, destination, destinationIsDir);
        if (!QFileInfo(to).dir().exists()) {
            status = printer.error(QStringLiteral("cannot create '%1': No such file or directory").arg(to));
            continue;
        }
        Plan work;
        plan(work, from, to, [&](const QString &path, const QString &) {
            return QString::fromUtf8(toDevicePaths(invocation.serial, path.toUtf8()));
        });
        const auto createError = [](const QString &path, const QString &reason) {
            return QStringLiteral("cannot create '%1': %2").arg(path, reason);
        };
        if (const int failed = copyAll(work, trouble, printer, createError, true); failed)
            return failed;
        printer.info(QStringLiteral("%1: %2 %3")
                         .arg(source, counted(work.files.size(), "pulled"), rate(work.bytes, timer.nsecsElapsed())));
    }
    return status;
}

// adb push [--sync] COMPUTER_PATH... DEVICE_PATH
int pushCommand(const Invocation &invocation)
{
    Printer printer;
    QStringList paths;
    for (const QString &word : invocation.arguments.mid(1)) {
        if (!word.startsWith(QLatin1Char('-')) || !paths.isEmpty())
            paths.append(word);
    }
    if (paths.size() < 2)
        return printer.error(QStringLiteral("push requires an argument"));
    const QString destination = paths.takeLast();
    const QString hostDestination = hostPath(invocation.serial, destination);
    const bool destinationIsDir = QFileInfo(hostDestination).isDir() || destination.endsWith(QLatin1Char('/'));
    if (paths.size() > 1 && !destinationIsDir)
        return printer.error(QStringLiteral("target '%1' is not a directory").arg(destination));

    QElapsedTimer timer;
    timer.start();
    Trouble trouble = Trouble::load(QStringLiteral("push"));
    trouble.keepTimes = true;
    trouble.push = true;
    int status = 0;
    for (const QString &source : paths) {
        if (!QFileInfo::exists(source)) {
            status = printer.error(QStringLiteral("cannot stat '%1': No such file or directory").arg(source));
            continue;
        }
        QString deviceTarget = landing(source, destination, destinationIsDir);
        deviceTarget.replace(QStringLiteral("//"), QStringLiteral("/"));
        const QString to = hostPath(invocation.serial, deviceTarget);
        Plan work;
        plan(work, source, to,
            [&](const QString &, const QString &target) { return deviceTarget + target.mid(to.size()); });
        const auto createError = [&](const QString &path, const QString &reason) {
            return QStringLiteral("failed to copy '%1' to '%2': remote couldn't create file: %3")
                .arg(source, QString::fromUtf8(toDevicePaths(invocation.serial, path.toUtf8())), reason);
        };
        if (const int failed = copyAll(work, trouble, printer, createError, false); failed)
            return failed;
        printer.info(QStringLiteral("%1: %2 %3")
                         .arg(source, counted(work.files.size(), "pushed"), rate(work.bytes, timer.nsecsElapsed())));
    }
    return status;
}

} // namespace fake
