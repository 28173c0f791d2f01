#include "fake_adb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

namespace fake {

QString home()
{
    static const QString value = qEnvironmentVariable("FAKE_ADB_HOME");
    return value;
}

QString readText(const QString &path, const QString &fallback)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    return QString::fromUtf8(file.readAll());
}

bool exists(const QString &relativePath)
{
    return QFile::exists(home() + QLatin1Char('/') + relativePath);
}

void out(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void out(const QString &text)
{
    out(text.toUtf8());
}

void err(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

QString phoneDir(const QString &serial)
{
    return home() + QStringLiteral("/phones/") + serial;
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

QString storageDir(const QString &serial)
{
    const QString dir = phoneDir(serial) + QStringLiteral("/storage");
    QDir().mkpath(dir);
    return dir;
}

QString rootDir(const QString &serial)
{
    const QString dir = phoneDir(serial) + QStringLiteral("/root");
    QDir().mkpath(dir);
    // On phones "/sdcard" is a link (to /storage/self/primary): a command
    // given the bare "/sdcard" that does not follow links meets a link.
    const QString sdcard = dir + QStringLiteral("/sdcard");
    if (!QFileInfo(sdcard).isSymLink()) {
        storageDir(serial);
        ::symlink("../storage", QFile::encodeName(sdcard).constData());
    }
    return dir;
}

// Keep in step with the map function of the shell prelude in shell.cpp
// ("/sdcard" is reached there through its link).
QString hostPath(const QString &serial, const QString &devicePath)
{
    for (const QLatin1String prefix : { QLatin1String("/sdcard"), QLatin1String("/storage/emulated/0") }) {
        if (devicePath == prefix || devicePath.startsWith(prefix + QLatin1Char('/')))
            return storageDir(serial) + devicePath.mid(prefix.size());
    }
    if (devicePath.startsWith(QLatin1Char('/')))
        return rootDir(serial) + devicePath;
    return rootDir(serial) + QLatin1Char('/') + devicePath;
}

QByteArray toDevicePaths(const QString &serial, QByteArray text)
{
    // `ls -b` writes a space as "\ ": the folders of the fake may lie under a
    // temporary folder named after an application whose name has one.
    const auto escaped = [](QByteArray path) {
        path.replace('\\', "\\\\");
        path.replace(' ', "\\ ");
        return path;
    };
    for (const auto &form : { +[](QByteArray path) { return path; }, +escaped }) {
        text.replace(form(QFile::encodeName(storageDir(serial))), "/sdcard");
        text.replace(form(QFile::encodeName(rootDir(serial) + QLatin1Char('/'))), "/");
        text.replace(form(QFile::encodeName(rootDir(serial))), "/");
    }
    return text;
}

} // namespace fake
