#include "data/adb/search_output.h"

#include "core/models/path_text.h"
#include "data/adb/adb_parser.h"

namespace tarnwick::adb {

namespace {

bool isColumnBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Every part of the path below the folder names one item: no ".", "..", or
// empty part could take the result elsewhere.
bool liesBelow(const QString &path, const QString &folderPrefix)
{
    if (!path.startsWith(folderPrefix) || path.size() == folderPrefix.size())
        return false;
    const QStringView rest = QStringView(path).sliced(folderPrefix.size());
    for (QStringView part : rest.tokenize(QLatin1Char('/'))) {
        if (!isPlainName(part))
            return false;
    }
    return !rest.endsWith(QLatin1Char('/'));
}

} // namespace

QString substringPattern(QStringView text)
{
    QString pattern;
    pattern.reserve(text.size() + 8);
    pattern += QLatin1Char('*');
    for (const QChar c : text) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char('\\'))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    pattern += QLatin1Char('*');
    return pattern;
}

std::optional<FileEntry> parseFoundLine(QStringView line, const QString &folderPrefix)
{
    // The path is the eighth column; ls -b escapes every blank inside it.
    const qsizetype n = line.size();
    qsizetype i = 0;
    for (int column = 0; column < 7; ++column) {
        while (i < n && isColumnBlank(line.at(i)))
            ++i;
        if (i == n)
            return std::nullopt;
        while (i < n && !isColumnBlank(line.at(i)))
            ++i;
    }
    while (i < n && isColumnBlank(line.at(i)))
        ++i;
    QStringView shown = line.sliced(i);
    // A link that -L could not follow shows its target after " -> ", which may hold slashes.
    if (line.startsWith(QLatin1Char('l'))) {
        const qsizetype arrow = shown.indexOf(QLatin1String(" -> "));
        if (arrow >= 0)
            shown.truncate(arrow);
    }
    const qsizetype slash = shown.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    const std::optional<QString> folder = unescapeLsName(shown.first(slash + 1));
    if (!folder)
        return std::nullopt;
    // The line with the bare name in place of the path is one of a listing of that folder.
    QString asListed = line.first(i).toString();
    asListed += line.sliced(i + slash + 1);
    std::optional<FileEntry> entry = parseLsLine(asListed, *folder);
    if (!entry || !isActionableDevicePath(entry->path) || !liesBelow(entry->path, folderPrefix))
        return std::nullopt;
    return entry;
}

} // namespace tarnwick::adb
