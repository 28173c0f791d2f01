#include "data/adb/wireless_parser.h"

#include <QRegularExpression>

namespace tarnwick::adb {

namespace {

// Four dotted groups of one to three digits; groups above 255 are not rejected.
const QRegularExpression &addressPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})"));
    return pattern;
}

std::optional<QString> firstAddress(const QString &text, qsizetype from = 0)
{
    const QRegularExpressionMatch match = addressPattern().match(text, from);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

} // namespace

std::optional<QString> parseWlanAddress(const QString &output)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    const QStringList lines = output.split(lineBreak);
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("inet ")) || line.contains(QLatin1String("127.0.0.1")))
            continue;
        if (auto address = firstAddress(line))
            return address;
    }
    return std::nullopt;
}

std::optional<QString> parseRouteSource(const QString &output)
{
    const qsizetype at = output.indexOf(QLatin1String("src "));
    if (at < 0)
        return std::nullopt;
    return firstAddress(output, at);
}

} // namespace tarnwick::adb
