// shell: the words joined with blanks and parsed again by a POSIX shell, the
// way the phone runs them, with toybox (Android's command set) over the
// phone's storage; a few commands are answered from the phone's folder.
#include "fake_adb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace fake {

namespace {

int getprop(const QString &serial, const QStringList &tokens)
{
    const QString name = tokens.value(1);
    const QString file
        = name == QLatin1String("ro.serialno") ? QStringLiteral("/serialno") : QStringLiteral("/prop/") + name;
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
    const QStringList packages
        = readText(phoneDir(serial) + QStringLiteral("/packages")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &package : packages) {
        if (filter.isEmpty() || package.contains(filter))
            out(QStringLiteral("package:") + package.trimmed() + QLatin1Char('\n'));
    }
    return 0;
}

// The media scanner's two doors, `am broadcast` and `content call`: each call
// is recorded as a JSON array of its words, one a line, in media_scans.
int mediaScanRequest(const QString &serial, const QStringList &tokens)
{
    QFile log(phoneDir(serial) + QStringLiteral("/media_scans"));
    if (log.open(QIODevice::Append)) {
        log.write(QJsonDocument(QJsonArray::fromStringList(tokens)).toJson(QJsonDocument::Compact));
        log.write("\n");
    }
    if (tokens.value(0) == QLatin1String("am")) {
        out(QStringLiteral("Broadcasting: Intent { act=%1 dat=%2 }\nBroadcast completed: result=0\n")
                .arg(tokens.value(3), tokens.value(5)));
    } else {
        out(QStringLiteral("Result: Bundle[{}]\n"));
    }
    return 0;
}

struct Builtin {
    const char *name;
    int (*run)(const QString &serial, const QStringList &tokens);
};

// Phone-side commands answered here rather than by toybox.
const Builtin kBuiltins[] = {
    { "getprop", getprop },
    { "pm", pm },
    { "ip", ipBuiltin },
    { "am", mediaScanRequest },
    { "content", mediaScanRequest },
};

// Paths given to the toybox commands are moved into the phone's folders;
// "/storage/emulated/0" is the storage folder, every other absolute path lies
// under the root folder, where "/sdcard" is a link to the storage folder, as
// on phones. Nothing outside is reachable by path. Keep in step with
// hostPath() in common.cpp.
//
// The commands of the built-in table run as this executable again; a
// scripted failure stands in for the first command of the line, once, and the
// rest of the line runs as usual.
const char kPrelude[] = R"sh(
__map() {
    case $1 in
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
for __a in $FAKE_BUILTINS; do
    eval "$__a() { \"\$FAKE_ADB\" --phone-builtin $__a \"\$@\"; }"
done
cd() {
    __map "${1:-/}"
    command cd "$__p"
}
__unscripted() {
    __name=$1
    shift
    case " $FAKE_APPLETS " in *" $__name "*) __toybox "$__name" "$@"; return ;; esac
    case " $FAKE_BUILTINS " in *" $__name "*) "$FAKE_ADB" --phone-builtin "$__name" "$@"; return ;; esac
    command "$__name" "$@"
}
if [ -n "$FAKE_SCRIPTED" ]; then
    __scripted_pending=1
    eval "$FAKE_SCRIPTED() {
        if [ -n \"\$__scripted_pending\" ]; then
            __scripted_pending=
            \"\$FAKE_ADB\" --phone-scripted
            return
        fi
        __unscripted $FAKE_SCRIPTED \"\$@\"
    }"
fi
__command=$1
shift
eval "$__command"
)sh";

const char kApplets[] = "ls stat mkdir mv rm rmdir cp ln touch cat head tail wc du df find readlink realpath "
                        "chmod basename dirname md5sum sha1sum sha256sum truncate sleep date id";

// A name the phone's shell can take as a function: a command it runs, not a
// reserved word or an operator.
bool functionName(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    static const QStringList reserved { QStringLiteral("if"), QStringLiteral("then"), QStringLiteral("else"),
        QStringLiteral("elif"), QStringLiteral("fi"), QStringLiteral("for"), QStringLiteral("while"),
        QStringLiteral("until"), QStringLiteral("do"), QStringLiteral("done"), QStringLiteral("case"),
        QStringLiteral("esac"), QStringLiteral("in") };
    return plain.match(word).hasMatch() && !reserved.contains(word);
}

QString builtinNames()
{
    QStringList names;
    for (const Builtin &builtin : kBuiltins)
        names.append(QLatin1String(builtin.name));
    return names.join(QLatin1Char(' '));
}

} // namespace

int runOnPhone(const QString &serial, QString command, Channel channel, const QString &scripted)
{
    const QString toybox = QStandardPaths::findExecutable(QStringLiteral("toybox"));
    if (toybox.isEmpty()) {
        err(QStringLiteral("fake adb: toybox is not installed\n"));
        return 127;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FAKE_STORAGE"), storageDir(serial));
    environment.insert(QStringLiteral("FAKE_ROOT"), rootDir(serial));
    environment.insert(QStringLiteral("FAKE_TOYBOX"), toybox);
    // A phone whose toybox lacks some commands (older ones have no sha256sum).
    QStringList applets = QString::fromLatin1(kApplets).split(QLatin1Char(' '));
    for (const QString &missing :
        readText(phoneDir(serial) + QStringLiteral("/missing_tools")).split(QLatin1Char('\n')))
        applets.removeAll(missing.trimmed());
    environment.insert(QStringLiteral("FAKE_APPLETS"), applets.join(QLatin1Char(' ')));
    environment.insert(QStringLiteral("FAKE_BUILTINS"), builtinNames());
    environment.insert(QStringLiteral("FAKE_ADB"), QCoreApplication::applicationFilePath());
    environment.insert(QStringLiteral("FAKE_SERIAL"), serial);
    if (!scripted.isEmpty()) {
        environment.insert(QStringLiteral("FAKE_SCRIPTED_FILE"), scripted);
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        const QString first = command.split(blanks, Qt::SkipEmptyParts).value(0);
        if (functionName(first))
            environment.insert(QStringLiteral("FAKE_SCRIPTED"), first);
        else
            command = QStringLiteral("\"$FAKE_ADB\" --phone-scripted");
    }
    // Only the commands above exist on this phone.
    environment.insert(QStringLiteral("PATH"), rootDir(serial) + QStringLiteral("/system/bin"));

    // Without the shell protocol (old phones, and exec-out on every phone)
    // both streams arrive as one and adb cannot know the command's status.
    const bool oneStream = channel != Channel::shell;
    QProcess sh;
    sh.setProgram(QStringLiteral("/bin/sh"));
    sh.setArguments({ QStringLiteral("-c"), QString::fromLatin1(kPrelude), QStringLiteral("sh"), command });
    sh.setProcessEnvironment(environment);
    sh.setWorkingDirectory(rootDir(serial));
    // adb shell hands the phone's command its own standard input.
    sh.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (oneStream)
        sh.setProcessChannelMode(QProcess::MergedChannels);
    sh.start();
    if (!sh.waitForStarted(-1)) {
        err(QStringLiteral("fake adb: cannot start /bin/sh\n"));
        return 127;
    }
    sh.waitForFinished(-1);
    QByteArray standardOutput = sh.readAllStandardOutput();
    switch (channel) {
    case Channel::execOut:
        // The bytes as the command wrote them; only the folders of this fake
        // in its messages become phone paths (no file content holds them).
        out(toDevicePaths(serial, standardOutput));
        return 0;
    case Channel::legacyShell:
        // The old shell service runs the command on a terminal, which ends lines with CR LF.
        standardOutput = toDevicePaths(serial, standardOutput);
        standardOutput.replace("\n", "\r\n");
        out(standardOutput);
        return 0;
    case Channel::shell:
        break;
    }
    out(toDevicePaths(serial, standardOutput));
    err(QString::fromUtf8(toDevicePaths(serial, sh.readAllStandardError())));
    return sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : 1;
}

int shellCommand(const Invocation &invocation)
{
    // adb joins the words with blanks, quoting none: the phone's shell splits them again.
    const QString command = invocation.arguments.mid(1).join(QLatin1Char(' '));
    if (command.trimmed().isEmpty()) {
        err(QStringLiteral("fake adb: an interactive shell is not emulated\n"));
        return 1;
    }
    const bool legacy = QFile::exists(phoneDir(invocation.serial) + QStringLiteral("/no_shell_protocol"));
    return runOnPhone(invocation.serial, command, legacy ? Channel::legacyShell : Channel::shell,
        failureFile(failureKeys(invocation.arguments)));
}

int phoneBuiltin(const QStringList &tokens)
{
    const QString serial = qEnvironmentVariable("FAKE_SERIAL");
    for (const Builtin &builtin : kBuiltins) {
        if (tokens.value(0) == QLatin1String(builtin.name))
            return builtin.run(serial, tokens);
    }
    err(QStringLiteral("fake adb: no phone-side command %1\n").arg(tokens.value(0)));
    return 127;
}

int phoneScripted()
{
    return playFailure(qEnvironmentVariable("FAKE_SCRIPTED_FILE"));
}

} // namespace fake
