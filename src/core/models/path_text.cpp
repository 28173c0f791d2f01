#include "core/models/path_text.h"

#include <QLocale>

namespace tarnwick {

QString posixParentPath(const QString &path)
{
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut <= 0)
        return QStringLiteral("/");
    return path.left(cut);
}

QString posixFileName(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString posixJoin(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool isPlainName(QStringView name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

QString humanSize(qint64 size)
{
    if (size < 0)
        return {};
    static const char *units[] = { "B", "KB", "MB", "GB", "TB" };
    auto value = static_cast<double>(size);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    const QString number = unit == 0 ? QString::number(size) : QString::number(value, 'f', 1);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString listTime(const QDateTime &time)
{
    return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::ShortFormat) : QString();
}

QString visibleName(QStringView name)
{
    QString text;
    text.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            text.append(name.at(i));
            text.append(name.at(++i));
        } else if (c == u'\n' || c == u'\r') {
            text.append(QChar(u'\u21b5'));
        } else if (c == u'\t') {
            text.append(QChar(u'\u2192'));
        } else if (QChar::isSurrogate(c) || c < 0x20 || c == 0x7f) {
            // A lone half of a pair, or another control character.
            text.append(QChar::ReplacementCharacter);
        } else {
            text.append(QChar(c));
        }
    }
    return text;
}

} // namespace tarnwick
