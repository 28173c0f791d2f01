// Stand-in for the adb executable in tests; see README.md beside this file.
#include "fake_adb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

namespace fake {

namespace {

struct Command {
    const char *verb;
    bool needsDevice; // runs on one phone: "-s SERIAL", or the only one attached
    Handler run;
};

// Add a command here and in fake_adb.h; give it a file of its own.
const Command kCommands[] = {
    { "devices", false, devicesCommand },
    { "disconnect", false, disconnectCommand },
    { "version", false, versionCommand },
    { "shell", true, shellCommand },
    { "exec-out", true, execOutCommand },
    { "push", true, pushCommand },
    { "pull", true, pullCommand },
    { "tcpip", true, tcpipCommand },
    { "connect", false, connectCommand },
    { "pair", false, pairCommand },
    { "mdns", false, mdnsCommand },
};

void logArguments(const QStringList &arguments)
{
    QFile log(home() + QStringLiteral("/log"));
    if (!log.open(QIODevice::Append))
        return;
    log.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact));
    log.write("\n");
}

// So that a test can tell whether a run is still alive.
void logProcess()
{
    QFile pids(home() + QStringLiteral("/pids"));
    if (pids.open(QIODevice::Append))
        pids.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n");
}

} // namespace

QStringList failureKeys(const QStringList &arguments)
{
    const QString verb = arguments.value(0);
    if (verb != QLatin1String("shell"))
        return { verb };
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList tokens = arguments.mid(1).join(QLatin1Char(' ')).split(blanks, Qt::SkipEmptyParts);
    QStringList keys;
    if (tokens.size() >= 2)
        keys.append(QStringLiteral("shell-%1 %2").arg(tokens.at(0), tokens.at(1)));
    keys.append(QStringLiteral("shell-") + tokens.value(0));
    return keys;
}

QString failureFile(const QStringList &keys)
{
    for (const QString &key : keys) {
        const QString path = home() + QStringLiteral("/fail/") + key;
        if (QFile::exists(path))
            return path;
    }
    return {};
}

int playFailure(const QString &file)
{
    const QString text = readText(file);
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    out(readText(file + QStringLiteral(".stdout")));
    if (newline >= 0)
        err(text.mid(newline + 1));
    return text.left(newline < 0 ? text.size() : newline).trimmed().toInt();
}

namespace {

// A phone still at work after its output: the setting that keeps the run
// alive for its number of seconds, or none. The run's pid goes beside it
// before the command runs.
QString lingerSetting(const QStringList &keys)
{
    for (const QString &key : keys) {
        const QString path = home() + QStringLiteral("/linger/") + key;
        if (!QFile::exists(path))
            continue;
        QFile pid(path + QStringLiteral(".pid"));
        if (pid.open(QIODevice::WriteOnly))
            pid.write(QByteArray::number(QCoreApplication::applicationPid()));
        return path;
    }
    return {};
}

// Without "-s", a command for a phone goes to the only one attached.
bool choosePhone(QString &serial)
{
    if (!serial.isEmpty())
        return true;
    const QStringList serials
        = QDir(home() + QStringLiteral("/phones")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QStringList attached;
    for (const QString &candidate : serials) {
        if (phoneListed(candidate))
            attached.append(candidate);
    }
    if (attached.size() == 1) {
        serial = attached.first();
        return true;
    }
    err(attached.isEmpty() ? QStringLiteral("adb: no devices/emulators found\n")
                           : QStringLiteral("adb: more than one device/emulator\n"));
    return false;
}

int run(QStringList arguments)
{
    Invocation invocation;
    if (arguments.value(0) == QLatin1String("-s")) {
        invocation.serial = arguments.value(1);
        arguments = arguments.mid(2);
    }
    invocation.arguments = arguments;

    const QString verb = arguments.value(0);
    // On the phone's shell a scripted failure stands in for a command of the
    // line (see shell.cpp); anything else fails as adb itself.
    if (verb != QLatin1String("shell")) {
        if (const QString scripted = failureFile(failureKeys(arguments)); !scripted.isEmpty())
            return playFailure(scripted);
    }

    const Command *command = nullptr;
    for (const Command &candidate : kCommands) {
        if (verb == QLatin1String(candidate.verb))
            command = &candidate;
    }
    if (command && !command->needsDevice)
        return command->run(invocation);

    const QString &serial = invocation.serial;
    if (!serial.isEmpty() && !phoneListed(serial)) {
        err(QStringLiteral("adb: device '%1' not found\n").arg(serial));
        return 1;
    }
    if (!serial.isEmpty() && phoneState(serial) != QLatin1String("device")) {
        err(QStringLiteral("adb: device %1: %2\n").arg(serial, phoneState(serial)));
        return 1;
    }
    if (!command) {
        err(QStringLiteral("adb: unknown command %1\n").arg(verb));
        return 1;
    }
    if (!choosePhone(invocation.serial))
        return 1;
    const QString linger = lingerSetting(failureKeys(arguments));
    const int result = command->run(invocation);
    if (!linger.isEmpty())
        QThread::sleep(readText(linger).trimmed().toULong());
    return result;
}

} // namespace

} // namespace fake

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (fake::home().isEmpty()) {
        fake::err(QStringLiteral("fake adb: FAKE_ADB_HOME is not set\n"));
        return 2;
    }
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--phone-builtin"))
        return fake::phoneBuiltin(arguments.mid(1));
    if (arguments.value(0) == QLatin1String("--phone-scripted"))
        return fake::phoneScripted();
    fake::logArguments(arguments);
    fake::logProcess();
    return fake::run(arguments);
}
