#include "features/wireless_client/wireless_providers.h"

#include "core/errors/errors.h"
#include "core/logging/log_categories.h"
#include "core/models/entry_order.h"
#include "data/remote/staging_records.h"
#include "data/remote/wifi_source.h"
#include "features/shell/qml_singleton.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>
#include <algorithm>

namespace tarnwick {

namespace {

// The POSIX parent folder: "/a/b" gives "/a", "/a" and "/" give "/".
QString parentFolder(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    QString parent = trimmed.left(slash);
    while (parent.size() > 1 && parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    return parent;
}

QCoro::Task<void> nothing()
{
    co_return;
}

QString itemsStatus(qsizetype count)
{
    return QStringLiteral("Connected · %1 item(s)").arg(count);
}

QString foundStatus(qsizetype count)
{
    if (count == 0)
        return QStringLiteral("No phone found — is the Tarnwick app’s Wi-Fi Server running on the same network?");
    return QStringLiteral("Found %1 phone(s)").arg(count);
}

} // namespace

WirelessState WirelessState::copyWith(Changes changes) const
{
    WirelessState next = *this;
    if (changes.busy)
        next.busy = *changes.busy;
    if (changes.connected)
        next.connected = *changes.connected;
    if (changes.entries)
        next.entries = std::move(*changes.entries);
    if (changes.host)
        next.host = std::move(*changes.host);
    if (changes.path)
        next.path = std::move(*changes.path);
    if (changes.pin)
        next.pin = std::move(*changes.pin);
    if (changes.status)
        next.status = std::move(changes.status);
    if (changes.progress)
        next.progress = *changes.progress;
    return next;
}

WirelessConnectionController::WirelessConnectionController(std::shared_ptr<StagingRecords> staging)
    : m_staging(staging ? std::move(staging) : StagingRecords::inSupportFolder())
{
}

WirelessConnectionController::~WirelessConnectionController() = default;

std::unique_ptr<WirelessConnectionController> WirelessConnectionController::create(state::Container &)
{
    return std::make_unique<WirelessConnectionController>();
}

QString WirelessConnectionController::baseUrlFor(const QString &address)
{
    QString trimmed = address.trimmed();
    if (trimmed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || trimmed.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return trimmed;
    return QStringLiteral("http://") + trimmed;
}

void WirelessConnectionController::setHost(QString host)
{
    if (value().connected)
        return;
    update({ .host = std::move(host) });
}

QCoro::Task<void> WirelessConnectionController::connect(QString host, QString pin)
{
    if (host.trimmed().isEmpty())
        co_return;
    const QString baseUrl = baseUrlFor(host);
    const quint64 generation = ++m_generation;
    update({ .busy = true, .host = host, .pin = pin, .status = QStringLiteral("Connecting…") });

    auto client = std::make_shared<WirelessClient>(baseUrl, pin.trimmed());
    const std::shared_ptr<StagingRecords> staging = m_staging;
    QPointer<WirelessConnectionController> self(this);
    // What earlier uploads left on this phone, read before an upload through
    // the new client can record a staging folder of its own.
    QStringList leftovers;
    try {
        leftovers = co_await staging->of(baseUrl);
    } catch (const std::exception &failure) {
        qCWarning(lcHttp).noquote() << "staging records:" << errorText(failure);
    }
    const bool alive = co_await client->ping();
    // A disconnect or a newer connect made meanwhile owns the state now.
    if (!self || generation != m_generation) {
        client->close();
        co_return;
    }
    if (!alive) {
        // A client that was connected before stays as it is.
        client->close();
        update({ .busy = false, .connected = false, .status = kCouldNotConnect });
        co_return;
    }
    std::shared_ptr<WirelessClient> previous = std::exchange(m_client, client);
    update({ .connected = true, .path = WirelessState::kStartPath });
    startHeartbeat();
    // Closed only once replaced: what its aborted requests report concerns a
    // client that is no longer current.
    if (previous)
        previous->close();
    co_await load();
    // The phone answers again: what an upload could not clear up when it
    // went away goes now.
    if (!self || m_client != client || leftovers.isEmpty())
        co_return;
    try {
        co_await WifiSource::removeLeftStaging(client, staging, leftovers);
    } catch (const std::exception &failure) {
        qCWarning(lcHttp).noquote() << "staging records:" << errorText(failure);
    }
}

QCoro::Task<void> WirelessConnectionController::load()
{
    if (!m_client)
        co_return;
    const std::shared_ptr<WirelessClient> client = m_client;
    const QString path = value().path;
    update({ .busy = true, .status = QStringLiteral("Loading %1…").arg(path) });

    QPointer<WirelessConnectionController> self(this);
    std::optional<QList<FileEntry>> entries;
    std::exception_ptr failure;
    try {
        entries = co_await client->list(path);
    } catch (...) {
        failure = std::current_exception();
    }
    // A listing of a replaced client, or of a folder no longer shown, is stale:
    // whatever replaced it has started a listing of its own.
    if (!self || m_client != client || value().path != path)
        co_return;
    if (entries) {
        const qsizetype count = entries->size();
        update({ .busy = false, .entries = sortByNameFoldersFirst(std::move(*entries)), .status = itemsStatus(count) });
    } else if (isConnectionLost(failure)) {
        onConnectionLost();
    } else {
        update({ .busy = false, .status = errorText(failure) });
    }
}

void WirelessConnectionController::open(FileEntry entry)
{
    if (!entry.isDir)
        return;
    update({ .path = entry.path });
    load();
}

void WirelessConnectionController::up()
{
    const QString path = value().path;
    const QString parent = parentFolder(path);
    if (parent == path)
        return;
    if (!parent.startsWith(QLatin1String("/storage")))
        return;
    update({ .path = parent });
    load();
}

QString WirelessConnectionController::downloadsDir()
{
    const QString home = qEnvironmentVariableIsSet("HOME") ? qEnvironmentVariable("HOME") : QDir::currentPath();
    return home + QStringLiteral("/Downloads");
}

ByteProgress WirelessConnectionController::progressReporter()
{
    return [self = QPointer<WirelessConnectionController>(this), shown = -1](qint64 done, qint64 total) mutable {
        if (!self || total <= 0)
            return;
        const int percent = int(std::clamp<qint64>(done * 100 / total, 0, 100));
        if (percent == shown)
            return;
        shown = percent;
        self->update({ .progress = percent / 100.0 });
    };
}

QCoro::Task<void> WirelessConnectionController::download(FileEntry entry)
{
    if (!m_client)
        co_return;
    const std::shared_ptr<WirelessClient> client = m_client;
    update({ .busy = true, .status = QStringLiteral("Downloading %1…").arg(entry.name), .progress = -1 });

    QPointer<WirelessConnectionController> self(this);
    const QString folder = downloadsDir();
    QString status;
    std::exception_ptr failure;
    try {
        if (!QDir().mkpath(folder))
            throw FileSystemException(QStringLiteral("Cannot create folder"), folder);
        // On this screen a taken name is kept and the new copy numbered.
        const SaveOptions options { .name = entry.name,
            .keepBoth = true,
            .progress = progressReporter(),
            .control = { .stallLimit = m_stallLimit } };
        if (entry.isDir) {
            const FolderDownload saved = co_await client->downloadDir(entry.path, folder, options);
            status = QStringLiteral("Saved folder %1 to %2").arg(QFileInfo(saved.path).fileName(), folder);
            if (saved.skipped > 0)
                status += QStringLiteral(" — %1 item(s) skipped: %2")
                              .arg(saved.skipped)
                              .arg(saved.reasons.join(QStringLiteral("; ")));
        } else {
            const QString local = co_await client->download(entry.path, folder, options);
            status = QStringLiteral("Saved to %1").arg(local);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_client != client)
        co_return;
    if (failure && isConnectionLost(failure)) {
        onConnectionLost();
        co_return;
    }
    WirelessState::Changes changes { .status = failure ? errorText(failure) : status, .progress = -1 };
    if (value().connected)
        changes.busy = false;
    update(std::move(changes));
}

QCoro::Task<void> WirelessConnectionController::upload(QString localPath, QString name)
{
    if (!m_client)
        co_return;
    const std::shared_ptr<WirelessClient> client = m_client;
    const QString path = value().path;
    update({ .busy = true, .status = QStringLiteral("Uploading %1…").arg(name), .progress = -1 });

    QPointer<WirelessConnectionController> self(this);
    std::exception_ptr failure;
    try {
        co_await client->upload(localPath, path, progressReporter(), { .stallLimit = m_stallLimit });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_client != client)
        co_return;
    if (!failure) {
        update({ .status = QStringLiteral("Uploaded %1 to %2").arg(name, path), .progress = -1 });
        co_await load();
    } else if (isConnectionLost(failure)) {
        onConnectionLost();
    } else {
        update({ .busy = false, .status = errorText(failure), .progress = -1 });
    }
}

QCoro::Task<QList<DiscoveredDevice>> WirelessConnectionController::discover()
{
    update({ .busy = true, .status = QStringLiteral("Searching the Wi-Fi network…") });
    QPointer<WirelessConnectionController> self(this);
    std::exception_ptr failure;
    try {
        QList<DiscoveredDevice> found = co_await DiscoveryListener::discover();
        if (self)
            update({ .busy = false, .status = foundStatus(found.size()) });
        co_return found;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        update({ .busy = false, .status = errorText(failure) });
    std::rethrow_exception(failure);
}

void WirelessConnectionController::disconnect()
{
    reset(std::nullopt);
}

void WirelessConnectionController::stopHeartbeat()
{
    m_misses = 0;
    m_outstanding = 0;
    if (m_heartbeat) {
        // May be running this very tick's handler: let it return first.
        m_heartbeat->stop();
        m_heartbeat.release()->deleteLater();
    }
}

void WirelessConnectionController::startHeartbeat()
{
    stopHeartbeat();
    m_heartbeat = std::make_unique<QTimer>();
    m_heartbeat->setInterval(kHeartbeatMs);
    QObject::connect(m_heartbeat.get(), &QTimer::timeout, this, [this] { heartbeatTick(); });
    m_heartbeat->start();
}

QCoro::Task<void> WirelessConnectionController::heartbeatTick()
{
    if (!m_client || !value().connected)
        co_return;
    if (m_outstanding != 0) {
        // Still unanswered a whole period later: a miss, counted once.
        if (!m_outstandingCounted) {
            m_outstandingCounted = true;
            if (++m_misses >= kMissesForLost)
                onConnectionLost();
        }
        co_return;
    }
    const quint64 serial = ++m_pingSerial;
    m_outstanding = serial;
    m_outstandingCounted = false;
    const std::shared_ptr<WirelessClient> client = m_client;
    const quint64 generation = m_generation;
    QPointer<WirelessConnectionController> self(this);
    const bool alive = co_await client->ping();
    if (!self || m_outstanding != serial)
        co_return;
    m_outstanding = 0;
    // A late answer about a client that was dropped or replaced meanwhile says
    // nothing about the current one.
    if (generation != m_generation || m_client != client || !value().connected)
        co_return;
    if (alive)
        m_misses = 0;
    else if (!m_outstandingCounted && ++m_misses >= kMissesForLost)
        onConnectionLost();
}

bool WirelessConnectionController::isConnectionLost(const std::exception_ptr &error)
{
    // A time-out is no proof: a phone busy with one request still answers
    // the heartbeat, which is what notices a phone that went away.
    switch (errorCode(error)) {
    case ErrorCode::connectionLost:
    case ErrorCode::refused:
    case ErrorCode::unreachable:
        return true;
    default:
        return false;
    }
}

void WirelessConnectionController::onConnectionLost()
{
    reset(kConnectionLost);
}

void WirelessConnectionController::reset(std::optional<QString> status)
{
    ++m_generation;
    stopHeartbeat();
    std::shared_ptr<WirelessClient> previous = std::move(m_client);
    m_client.reset();
    WirelessState next;
    next.host = value().host;
    next.pin = value().pin;
    next.status = std::move(status);
    publish(std::move(next));
    if (previous)
        previous->close();
}

QVariantList WirelessConnectionController::entryList() const
{
    QVariantList list;
    for (const FileEntry &entry : value().entries) {
        list.append(QVariantMap {
            { QStringLiteral("name"), entry.name },
            { QStringLiteral("path"), entry.path },
            { QStringLiteral("isDir"), entry.isDir },
            { QStringLiteral("size"), entry.size },
            { QStringLiteral("modified"), entry.modified ? QVariant(*entry.modified) : QVariant() },
        });
    }
    return list;
}

QCoro::QmlTask WirelessConnectionController::connectTo(QString host, QString pin)
{
    return connect(std::move(host), std::move(pin));
}

QCoro::QmlTask WirelessConnectionController::reload()
{
    return load();
}

void WirelessConnectionController::openAt(int index)
{
    if (index >= 0 && index < value().entries.size())
        open(value().entries.at(index));
}

QCoro::QmlTask WirelessConnectionController::downloadAt(int index)
{
    if (index < 0 || index >= value().entries.size())
        return nothing();
    return download(value().entries.at(index));
}

QCoro::QmlTask WirelessConnectionController::uploadFile(QString localPath, QString name)
{
    return upload(std::move(localPath), std::move(name));
}

QCoro::QmlTask WirelessConnectionController::search()
{
    // The failure is already in the status line; QML gets an empty list.
    return [](QPointer<WirelessConnectionController> self) -> QCoro::Task<QVariantList> {
        QVariantList list;
        try {
            if (!self)
                co_return list;
            const QList<DiscoveredDevice> found = co_await self->discover();
            for (const DiscoveredDevice &device : found) {
                list.append(
                    QVariantMap { { QStringLiteral("name"), device.name }, { QStringLiteral("host"), device.host },
                        { QStringLiteral("port"), device.port }, { QStringLiteral("hostPort"), device.hostPort() } });
            }
        } catch (...) {
        }
        co_return list;
    }(QPointer<WirelessConnectionController>(this));
}

WirelessConnectionController *WirelessConnectionSingleton::create(QQmlEngine *engine, QJSEngine *)
{
    return qmlSingleton<WirelessConnectionController>(engine, "WirelessConnection");
}

} // namespace tarnwick
