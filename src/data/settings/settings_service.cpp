#include "data/settings/settings_service.h"

#include "core/async/on_worker.h"
#include "core/errors/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QThreadPool>

namespace tarnwick {

namespace {

QString jsonString(const QString &text)
{
    // QJsonDocument escapes correctly; take the string back out of its array.
    const QByteArray wrapped = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d == static_cast<double>(static_cast<qint64>(d)))
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

// Where a store keeps its data, as plain values a worker can open it from.
struct StoreLocation {
    QSettings::Format format = QSettings::NativeFormat;
    QSettings::Scope scope = QSettings::UserScope;
    QString organization;
    QString application;
    QString fileName;

    static StoreLocation of(const QSettings &store)
    {
        return { store.format(), store.scope(), store.organizationName(), store.applicationName(), store.fileName() };
    }

    std::unique_ptr<QSettings> open() const
    {
        // A store opened on a file has no organisation; the platform store has
        // one and must be opened the same way (on macOS it is not a plain file).
        if (organization.isEmpty())
            return std::make_unique<QSettings>(fileName, format);
        return std::make_unique<QSettings>(format, scope, organization, application);
    }
};

// Runs on the writer thread; returns "" or why the write failed. Handles on
// the same store share its in-memory copy, so the interface thread's handle
// reads the new value once this returns.
QString writeOnWorker(const StoreLocation &where, const QString &key, const std::optional<QString> &value)
{
    const std::unique_ptr<QSettings> store = where.open();
    const QVariant previous = store->value(key);
    if (value)
        store->setValue(key, *value);
    else
        store->remove(key);
    store->sync();
    if (store->status() == QSettings::NoError)
        return {};
    // Keep the shared in-memory copy in step with what is on disk.
    if (previous.isValid())
        store->setValue(key, previous);
    else
        store->remove(key);
    return QStringLiteral("Could not write the setting \"%1\" to %2").arg(key, store->fileName());
}

// An empty text is no setting at all.
std::optional<QString> unlessEmpty(std::optional<QString> text)
{
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

SettingsService::SettingsService(std::unique_ptr<QSettings> store)
    : m_store(std::move(store))
    , m_writer(std::make_unique<QThreadPool>())
{
    // One thread: writes land in the order they were made.
    m_writer->setMaxThreadCount(1);
    m_writer->setExpiryTimeout(-1);
}

SettingsService::~SettingsService() = default;

std::unique_ptr<QSettings> SettingsService::openPlatformStore()
{
    return std::make_unique<QSettings>();
}

std::optional<QString> SettingsService::text(const char *key) const
{
    const QVariant value = m_store->value(QLatin1String(key));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

QCoro::Task<void> SettingsService::write(QString key, std::optional<QString> value)
{
    const StoreLocation where = StoreLocation::of(*m_store);
    QCoro::Task<QString> written
        = onWorker(m_writer.get(), [where, key, value] { return writeOnWorker(where, key, value); });
    const QString failure = co_await std::move(written);
    if (!failure.isEmpty())
        throw AppException(failure);
}

std::optional<QString> SettingsService::adbPath() const
{
    return unlessEmpty(text(kAdbPath));
}

QCoro::Task<void> SettingsService::setAdbPath(std::optional<QString> path)
{
    return write(QLatin1String(kAdbPath), unlessEmpty(std::move(path)));
}

std::optional<QString> SettingsService::themeMode() const
{
    return text(kThemeMode);
}

QCoro::Task<void> SettingsService::setThemeMode(QString mode)
{
    return write(QLatin1String(kThemeMode), std::move(mode));
}

std::optional<QString> SettingsService::themeSeed() const
{
    return text(kThemeSeed);
}

QCoro::Task<void> SettingsService::setThemeSeed(QString name)
{
    return write(QLatin1String(kThemeSeed), std::move(name));
}

QList<SettingsMap> SettingsService::knownWifiDevices() const
{
    return decodeKnownWifiDevices(text(kKnownWifiDevices).value_or(QString()));
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a task takes its arguments by value
QCoro::Task<void> SettingsService::setKnownWifiDevices(QList<SettingsMap> devices)
{
    return write(QLatin1String(kKnownWifiDevices), encodeKnownWifiDevices(devices));
}

std::optional<QString> SettingsService::platformToolsUrl() const
{
    return unlessEmpty(text(kPlatformToolsUrl));
}

QCoro::Task<void> SettingsService::setPlatformToolsUrl(std::optional<QString> url)
{
    return write(QLatin1String(kPlatformToolsUrl), unlessEmpty(std::move(url)));
}

bool SettingsService::checkCopiesByContent() const
{
    return text(kCheckCopiesByContent) == QLatin1String("true");
}

QCoro::Task<void> SettingsService::setCheckCopiesByContent(bool check)
{
    return write(QLatin1String(kCheckCopiesByContent), check ? QStringLiteral("true") : QStringLiteral("false"));
}

bool SettingsService::showHiddenFiles(bool devicePane) const
{
    return text(devicePane ? kShowHiddenDevice : kShowHiddenComputer) == QLatin1String("true");
}

QCoro::Task<void> SettingsService::setShowHiddenFiles(bool devicePane, bool show)
{
    return write(QLatin1String(devicePane ? kShowHiddenDevice : kShowHiddenComputer),
        show ? QStringLiteral("true") : QStringLiteral("false"));
}

QString SettingsService::encodeKnownWifiDevices(const QList<SettingsMap> &devices)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const SettingsMap &device = devices.at(i);
        if (i > 0)
            out += QLatin1Char(',');
        out += QStringLiteral("{\"hostPort\":%1,\"label\":%2,\"hwId\":%3}")
                   .arg(jsonString(device.value(QStringLiteral("hostPort"))),
                       jsonString(device.value(QStringLiteral("label"))),
                       jsonString(device.value(QStringLiteral("hwId"))));
    }
    out += QLatin1Char(']');
    return out;
}

bool SettingsService::knownWifiDevicesDamaged() const
{
    return !tryDecodeKnownWifiDevices(text(kKnownWifiDevices).value_or(QString()));
}

QList<SettingsMap> SettingsService::decodeKnownWifiDevices(const QString &text)
{
    return tryDecodeKnownWifiDevices(text).value_or(QList<SettingsMap> {});
}

std::optional<QList<SettingsMap>> SettingsService::tryDecodeKnownWifiDevices(const QString &text)
{
    if (text.isEmpty())
        return QList<SettingsMap> {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<SettingsMap> devices;
    const QJsonArray array = document.array();
    for (const QJsonValue element : array) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        SettingsMap device;
        device.insert(QStringLiteral("hostPort"), textOf(object.value(QLatin1String("hostPort"))));
        device.insert(QStringLiteral("label"), textOf(object.value(QLatin1String("label"))));
        if (object.contains(QLatin1String("hwId")))
            device.insert(QStringLiteral("hwId"), textOf(object.value(QLatin1String("hwId"))));
        devices.append(device);
    }
    return devices;
}

} // namespace tarnwick
