// Shared pieces of the fake adb; see README.md beside this file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fake {

// One run: the serial from "-s" (empty when none) and the words after it,
// the first being the command ("devices", "shell", "pull", ...).
struct Invocation {
    QString serial;
    QStringList arguments;
};

using Handler = int (*)(const Invocation &);

// ---- configuration folder (FAKE_ADB_HOME)
QString home();
QString readText(const QString &path, const QString &fallback = {});
bool exists(const QString &relativePath);

// ---- output
void out(const QByteArray &bytes);
void out(const QString &text);
void err(const QString &text);

// ---- phones
QString phoneDir(const QString &serial);
bool phoneListed(const QString &serial);
QString phoneState(const QString &serial);
// The folder standing for "/sdcard" and "/storage/emulated/0"; made on first use.
QString storageDir(const QString &serial);
// The folder standing for every other absolute path of the phone.
QString rootDir(const QString &serial);
// Where a phone path lives on this computer.
QString hostPath(const QString &serial, const QString &devicePath);
// The reverse, inside a text the phone prints (error messages, find output).
QByteArray toDevicePaths(const QString &serial, QByteArray text);

// ---- commands (one per file)
int devicesCommand(const Invocation &invocation);
int disconnectCommand(const Invocation &invocation);
int versionCommand(const Invocation &invocation);
int shellCommand(const Invocation &invocation);
int pushCommand(const Invocation &invocation);
int pullCommand(const Invocation &invocation);
int tcpipCommand(const Invocation &invocation);
int connectCommand(const Invocation &invocation);
int pairCommand(const Invocation &invocation);
int mdnsCommand(const Invocation &invocation);
int execOutCommand(const Invocation &invocation);

// How the phone's command reaches adb: with the shell protocol (two streams
// and the exit code), through the old shell service (one stream, lines ending
// in CR LF, exit code always 0) or through exec-out (one stream of raw bytes,
// exit code always 0).
enum class Channel { shell, legacyShell, execOut };

// Runs a phone-side command line in the phone's shell (see shell.cpp).
// `scripted`: the file of a scripted failure that stands in for the line's
// first command.
int runOnPhone(const QString &serial, QString command, Channel channel, const QString &scripted = {});

// ---- scripted failures (main.cpp)
// The keys a scripted failure may be filed under, most specific first.
QStringList failureKeys(const QStringList &arguments);
// The file of the first key that has one; empty when none has.
QString failureFile(const QStringList &keys);
// Prints the scripted output and returns its exit code.
int playFailure(const QString &file);

// ---- runs of this executable made by the phone's shell, never logged
// "--phone-builtin NAME ARGS...": a command of shell.cpp's table.
int phoneBuiltin(const QStringList &tokens);
// "--phone-scripted": the scripted failure named by FAKE_SCRIPTED_FILE.
int phoneScripted();

// ---- phone-side commands answered without toybox (shell.cpp's table)
int ipBuiltin(const QString &serial, const QStringList &tokens);

} // namespace fake
