#include "data/wireless/file_entry_json.h"

#include "core/errors/errors.h"
#include "core/logging/log_categories.h"
#include "core/models/path_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <cmath>

namespace tarnwick {

namespace {

constexpr qsizetype kRefusalsLogged = 20;

[[noreturn]] void mismatch(const QString &what)
{
    throw AppException(QStringLiteral("invalid file entry: ") + what);
}

// JSON has one number type; an integer is a number without a fraction that a
// double still holds exactly.
std::optional<qint64> integerOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    constexpr double kExactLimit = 9007199254740992.0; // 2^53
    if (std::trunc(number) != number || std::fabs(number) > kExactLimit)
        return std::nullopt;
    return static_cast<qint64>(number);
}

QString requiredString(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        mismatch(QStringLiteral("\"%1\" is not a string").arg(key));
    return value.toString();
}

std::optional<qint64> optionalInteger(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const auto number = integerOf(value);
    if (!number)
        mismatch(QStringLiteral("\"%1\" is not an integer").arg(key));
    return number;
}

QByteArray jsonString(const QString &text)
{
    // QJsonDocument does the escaping; strip the array brackets around it.
    const QByteArray wrapped = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

FileEntry fileEntryFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        mismatch(QStringLiteral("not an object"));
    const QJsonObject object = value.toObject();
    FileEntry entry;
    entry.name = requiredString(object, QLatin1String("name"));
    entry.path = requiredString(object, QLatin1String("path"));
    const QJsonValue isDir = object.value(QLatin1String("isDir"));
    if (!isDir.isBool())
        mismatch(QStringLiteral("\"isDir\" is not a boolean"));
    entry.isDir = isDir.toBool();
    entry.location = FileLocation::device;
    entry.size = optionalInteger(object, QLatin1String("size")).value_or(-1);
    if (const auto modified = optionalInteger(object, QLatin1String("modified")))
        entry.modified = QDateTime::fromMSecsSinceEpoch(*modified);
    return entry;
}

QList<FileEntry> fileEntriesFromJson(const QByteArray &utf8, const QString &folder)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        throw AppException(QStringLiteral("invalid listing: malformed UTF-8"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw AppException(
            QStringLiteral("invalid listing: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (!document.isArray())
        throw AppException(QStringLiteral("invalid listing: not a JSON array"));
    const QJsonArray array = document.array();
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QList<FileEntry> entries;
    entries.reserve(array.size());
    qsizetype refused = 0;
    for (const QJsonValue element : array) {
        FileEntry entry = fileEntryFromJson(element);
        if (isPlainName(entry.name) && entry.path.size() == prefix.size() + entry.name.size()
            && entry.path.startsWith(prefix) && entry.path.endsWith(entry.name)) {
            entries.append(std::move(entry));
            continue;
        }
        // A hostile listing may hold many such entries: the log stays readable.
        if (++refused <= kRefusalsLogged)
            qCWarning(lcHttp).noquote() << "Left out of the listing of" << visibleName(folder) << "the entry named"
                                        << visibleName(entry.name).left(256) << "with the path"
                                        << visibleName(entry.path).left(512);
    }
    if (refused > kRefusalsLogged)
        qCWarning(lcHttp).noquote() << "Left out of the listing of" << visibleName(folder) << refused
                                    << "entries in all";
    return entries;
}

QByteArray fileEntryToJson(const FileEntry &entry)
{
    QByteArray out;
    out += "{\"name\":" + jsonString(entry.name);
    out += ",\"path\":" + jsonString(entry.path);
    out += ",\"isDir\":" + QByteArray(entry.isDir ? "true" : "false");
    out += ",\"size\":" + QByteArray::number(entry.size);
    out += ",\"modified\":";
    out += entry.modified && entry.modified->isValid() ? QByteArray::number(entry.modified->toMSecsSinceEpoch())
                                                       : QByteArray("null");
    out += '}';
    return out;
}

} // namespace tarnwick
