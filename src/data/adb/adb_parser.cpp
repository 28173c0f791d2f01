#include "data/adb/adb_parser.h"

#include <QRegularExpression>

namespace tarnwick::adb {

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QList<AdbDevice> parseDevices(const QString &output)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QList<AdbDevice> devices;
    const QStringList lines = splitLines(output);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList words = line.split(whitespace, Qt::SkipEmptyParts);
        AdbDevice device;
        device.serial = words.at(0);
        device.state = words.size() > 1 ? words.at(1) : QStringLiteral("unknown");
        device.model = device.serial;
        for (const QString &word : words) {
            if (word.startsWith(QLatin1String("model:"))) {
                device.model = word.mid(6);
                break;
            }
        }
        device.authorized = device.state == QLatin1String("device");
        devices.append(device);
    }
    return devices;
}

} // namespace tarnwick::adb
