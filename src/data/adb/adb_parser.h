#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Pure functions that turn adb's output into values. Kept apart from running
// adb so they can be tested on captured output and measured alone.
namespace tarnwick::adb {

// One line of `adb devices -l`. Equal when the serials are.
struct AdbDevice {
    QString serial;
    QString model;
    bool authorized = false;
    QString state;

    bool operator==(const AdbDevice &other) const { return serial == other.serial; }
};

// Splits at CR, LF or CR LF. A trailing line break does not add an empty line.
QStringList splitLines(const QString &text);

// Parses `adb devices -l`: the first line is adb's header and is dropped.
QList<AdbDevice> parseDevices(const QString &output);

} // namespace tarnwick::adb
