#include "data/adb/wireless_parser.h"

#include "data/adb/adb_parser.h"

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
    const QStringList lines = splitLines(output);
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

QString MdnsService::host() const
{
    const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? hostPort : hostPort.left(colon);
}

QList<MdnsService> parseMdnsServices(const QString &output)
{
    QList<MdnsService> services;
    for (const QString &line : splitLines(output)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 3)
            continue;
        MdnsService service { fields.at(0).trimmed(), fields.at(1).trimmed(), fields.at(2).trimmed() };
        // Some clients print the type fully qualified, with the root's dot.
        if (service.type.endsWith(QLatin1Char('.')))
            service.type.chop(1);
        if (service.instance.isEmpty() || !service.type.startsWith(QLatin1Char('_'))
            || service.type.endsWith(QLatin1Char('.')) || !service.hostPort.contains(QLatin1Char(':')))
            continue;
        services.append(service);
    }
    return services;
}

MdnsSupport classifyMdnsCheck(int exitCode, const QString &answer)
{
    if (exitCode == 0 && answer.startsWith(QLatin1String("mdns daemon version")))
        return MdnsSupport::available;
    // A client without the command prints its usage or "unknown command mdns".
    if (answer.contains(QLatin1String("unknown command"))
        || answer.contains(QLatin1String("Usage"), Qt::CaseInsensitive))
        return MdnsSupport::missing;
    return MdnsSupport::unavailable;
}

} // namespace tarnwick::adb
