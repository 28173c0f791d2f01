// shell: a few commands answered from the phone's folder, everything else run
// the way the phone runs it: the words joined with blanks, parsed again by a
// POSIX shell, with toybox (Android's command set) over the phone's storage.
#include "fake_adb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace fake {

namespace {

int getprop(const QString &serial, const QStringList &tokens)
{
    const QString name = tokens.value(1);
    const QString file = name == QLatin1String("ro.serialno") ? QStringLiteral("/serialno")
                                                               : QStringLiteral("/prop/") + name;
    out(readText(phoneDir(serial) + file).trimmed() + QLatin1Char('\n'));
    return 0;
}

int pm(const QString &serial, const QStringList &tokens)
{
    if (tokens.value(1) != QLatin1String("list")) {
        err(QStringLiteral("fake adb: only pm list is emulated\n"));
        return 1;
    }
    const QString last = tokens.last();
    const QString filter = tokens.size() > 2 && !last.startsWith(QLatin1Char('-')) && last != QLatin1String("0")
                                   && last != QLatin1String("packages")
                               ? last
                               : QString();
    const QStringList packages =
        readText(phoneDir(serial) + QStringLiteral("/packages")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &package : packages) {
        if (filter.isEmpty() || package.contains(filter))
            out(QStringLiteral("package:") + package.trimmed() + QLatin1Char('\n'));
    }
    return 0;
}

struct Builtin {
    const char *name;
    int (*run)(const QString &serial, const QStringList &tokens);
};

// Phone-side commands answered here rather than by toybox.
const Builtin kBuiltins[] = {
    {"getprop", getprop},
    {"pm", pm},
    {"ip", ipBuiltin},
};

// Paths given to the toybox commands are moved into the phone's folders;
// "/sdcard" and "/storage/emulated/0" are the storage folder, every other
// absolute path lies under the root folder. Nothing outside is reachable by
// path. Keep in step with hostPath() in common.cpp.
const char kPrelude[] = R"sh(
__map() {
    case $1 in
        /sdcard|/sdcard/*) __p=$FAKE_STORAGE${1#/sdcard} ;;
        /storage/emulated/0|/storage/emulated/0/*) __p=$FAKE_STORAGE${1#/storage/emulated/0} ;;
        /*) __p=$FAKE_ROOT$1 ;;
        *) __p=$1 ;;
    esac
}
__toybox() {
    __applet=$1
    shift
    __n=$#
    while [ "$__n" -gt 0 ]; do
        __map "$1"
        shift
        set -- "$@" "$__p"
        __n=$((__n - 1))
    done
    "$FAKE_TOYBOX" "$__applet" "$@"
}
for __a in $FAKE_APPLETS; do
    eval "$__a() { __toybox $__a \"\$@\"; }"
done
cd() {
    __map "${1:-/}"
    command cd "$__p"
}
__command=$1
shift
eval "$__command"
)sh";

const char kApplets[] = "ls stat mkdir mv rm rmdir cp ln touch cat head tail wc du df find readlink realpath "
                        "chmod basename dirname md5sum sha1sum sha256sum truncate sleep date id";

} // namespace

int runWithToybox(const QString &serial, const QString &command, bool exactOutput)
{
    const QString toybox = QStandardPaths::findExecutable(QStringLiteral("toybox"));
    if (toybox.isEmpty()) {
        err(QStringLiteral("fake adb: toybox is not installed\n"));
        return 127;
    }
    // Devices without the shell protocol mix both streams, end lines with
    // CR LF and always report success.
    const bool legacy = !exactOutput && QFile::exists(phoneDir(serial) + QStringLiteral("/no_shell_protocol"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FAKE_STORAGE"), storageDir(serial));
    environment.insert(QStringLiteral("FAKE_ROOT"), rootDir(serial));
    environment.insert(QStringLiteral("FAKE_TOYBOX"), toybox);
    environment.insert(QStringLiteral("FAKE_APPLETS"), QString::fromLatin1(kApplets));
    // Only the commands above exist on this phone.
    environment.insert(QStringLiteral("PATH"), rootDir(serial) + QStringLiteral("/system/bin"));

    QProcess sh;
    sh.setProgram(QStringLiteral("/bin/sh"));
    sh.setArguments({QStringLiteral("-c"), QString::fromLatin1(kPrelude), QStringLiteral("sh"), command});
    sh.setProcessEnvironment(environment);
    sh.setWorkingDirectory(rootDir(serial));
    // adb shell hands the phone's command its own standard input.
    sh.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (legacy)
        sh.setProcessChannelMode(QProcess::MergedChannels);
    sh.start();
    if (!sh.waitForStarted(-1)) {
        err(QStringLiteral("fake adb: cannot start /bin/sh\n"));
        return 127;
    }
    sh.waitForFinished(-1);
    QByteArray standardOutput = sh.readAllStandardOutput();
    if (!exactOutput)
        standardOutput = toDevicePaths(serial, standardOutput);
    const QByteArray standardError = toDevicePaths(serial, sh.readAllStandardError());
    if (legacy) {
        standardOutput.replace("\n", "\r\n");
        out(standardOutput);
        return 0;
    }
    out(standardOutput);
    err(QString::fromUtf8(standardError));
    return sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : 1;
}

int shellCommand(const Invocation &invocation)
{
    const QString command = invocation.arguments.mid(1).join(QLatin1Char(' '));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList tokens = command.split(blanks, Qt::SkipEmptyParts);
    if (tokens.isEmpty()) {
        err(QStringLiteral("fake adb: an interactive shell is not emulated\n"));
        return 1;
    }
    for (const Builtin &builtin : kBuiltins) {
        if (tokens.first() == QLatin1String(builtin.name))
            return builtin.run(invocation.serial, tokens);
    }
    return runWithToybox(invocation.serial, command, false);
}

} // namespace fake
