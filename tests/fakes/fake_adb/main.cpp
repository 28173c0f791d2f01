// Stand-in for the adb executable in tests; see README.md beside this file.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cstdio>

namespace {

QString g_home;

QString readText(const QString &path, const QString &fallback = {})
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    return QString::fromUtf8(file.readAll());
}

void out(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void err(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void logArguments(const QStringList &arguments)
{
    QFile log(g_home + QStringLiteral("/log"));
    if (!log.open(QIODevice::Append))
        return;
    log.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact));
    log.write("\n");
}

QString phoneDir(const QString &serial)
{
    return g_home + QStringLiteral("/phones/") + serial;
}

bool phoneListed(const QString &serial)
{
    return !serial.isEmpty() && QDir(phoneDir(serial)).exists()
        && !QFile::exists(phoneDir(serial) + QStringLiteral("/disconnected"));
}

QString phoneState(const QString &serial)
{
    return readText(phoneDir(serial) + QStringLiteral("/state"), QStringLiteral("device")).trimmed();
}

// Returns true when a scripted failure for `key` was played (exit code set).
bool scriptedFailure(const QString &key, int &exitCode)
{
    const QString path = g_home + QStringLiteral("/fail/") + key;
    if (!QFile::exists(path))
        return false;
    const QString text = readText(path);
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    exitCode = text.left(newline < 0 ? text.size() : newline).trimmed().toInt();
    out(readText(path + QStringLiteral(".stdout")));
    if (newline >= 0)
        err(text.mid(newline + 1));
    return true;
}

int devices()
{
    const QString raw = g_home + QStringLiteral("/devices_output");
    if (QFile::exists(raw)) {
        out(readText(raw));
        return 0;
    }
    QString text = QStringLiteral("List of devices attached\n");
    const QStringList serials = QDir(g_home + QStringLiteral("/phones")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    int transport = 1;
    for (const QString &serial : serials) {
        if (!phoneListed(serial))
            continue;
        const QString state = phoneState(serial);
        QString line = serial.leftJustified(22) + QLatin1Char(' ') + state;
        if (!serial.contains(QLatin1Char(':')))
            line += QStringLiteral(" usb:1-%1").arg(transport);
        if (state == QLatin1String("device")) {
            const QString model = readText(phoneDir(serial) + QStringLiteral("/model"), serial).trimmed();
            line += QStringLiteral(" product:fake_%1 model:%1 device:fake").arg(model);
        }
        line += QStringLiteral(" transport_id:%1").arg(transport++);
        text += line + QLatin1Char('\n');
    }
    out(text + QLatin1Char('\n'));
    return 0;
}

int shell(const QString &serial, const QStringList &words)
{
    const QString command = words.join(QLatin1Char(' '));
    if (words.value(0) == QLatin1String("getprop") && words.value(1) == QLatin1String("ro.serialno")) {
        out(readText(phoneDir(serial) + QStringLiteral("/serialno")).trimmed() + QLatin1Char('\n'));
        return 0;
    }
    if (words.value(0) == QLatin1String("pm") && words.value(1) == QLatin1String("list")) {
        const QString filter = words.size() > 2 && !words.last().startsWith(QLatin1Char('-'))
                               && words.last() != QLatin1String("0") && words.last() != QLatin1String("packages")
                           ? words.last()
                           : QString();
        const QStringList packages = readText(phoneDir(serial) + QStringLiteral("/packages")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &package : packages) {
            if (filter.isEmpty() || package.contains(filter))
                out(QStringLiteral("package:") + package.trimmed() + QLatin1Char('\n'));
        }
        return 0;
    }
    err(QStringLiteral("/system/bin/sh: %1: inaccessible or not found\n").arg(words.value(0, command)));
    return 127;
}

int run(QStringList arguments)
{
    QString serial;
    if (arguments.value(0) == QLatin1String("-s")) {
        serial = arguments.value(1);
        arguments = arguments.mid(2);
    }
    const QString verb = arguments.value(0);
    QString key = verb;
    if (verb == QLatin1String("shell"))
        key = QStringLiteral("shell-") + arguments.value(1);

    int exitCode = 0;
    if (scriptedFailure(key, exitCode))
        return exitCode;

    if (verb == QLatin1String("devices"))
        return devices();
    if (verb == QLatin1String("disconnect")) {
        const QString target = arguments.value(1);
        if (!phoneListed(target)) {
            err(QStringLiteral("error: no such device '%1'\n").arg(target));
            return 1;
        }
        QFile marker(phoneDir(target) + QStringLiteral("/disconnected"));
        marker.open(QIODevice::WriteOnly);
        out(QStringLiteral("disconnected %1\n").arg(target));
        return 0;
    }
    if (verb == QLatin1String("version")) {
        out(QStringLiteral("Android Debug Bridge version 1.0.41\nVersion 29.0.6-fake\n"));
        return 0;
    }

    if (!serial.isEmpty() && !phoneListed(serial)) {
        err(QStringLiteral("adb: device '%1' not found\n").arg(serial));
        return 1;
    }
    if (!serial.isEmpty() && phoneState(serial) != QLatin1String("device")) {
        err(QStringLiteral("adb: device %1: %2\n").arg(serial, phoneState(serial)));
        return 1;
    }
    if (verb == QLatin1String("shell"))
        return shell(serial, arguments.mid(1));

    err(QStringLiteral("adb: unknown command %1\n").arg(verb));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    g_home = qEnvironmentVariable("FAKE_ADB_HOME");
    if (g_home.isEmpty()) {
        err(QStringLiteral("fake adb: FAKE_ADB_HOME is not set\n"));
        return 2;
    }
    const QStringList arguments = application.arguments().mid(1);
    logArguments(arguments);
    return run(arguments);
}
