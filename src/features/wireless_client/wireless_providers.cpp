#include "features/wireless_client/wireless_providers.h"

#include "core/errors/errors.h"

#include <QDir>
#include <QPointer>
#include <QVariantMap>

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
    return next;
}

WirelessConnectionController::WirelessConnectionController() = default;

WirelessConnectionController::~WirelessConnectionController() = default;

std::unique_ptr<WirelessConnectionController> WirelessConnectionController::create(state::Container &)
{
    return std::make_unique<WirelessConnectionController>();
}

void WirelessConnectionController::setHost(QString host)
{
    update({.host = std::move(host)});
}

QCoro::Task<void> WirelessConnectionController::connect(QString host, QString pin)
{
    const QString address = host.trimmed();
    if (address.isEmpty())
        co_return;
    const QString baseUrl = address.startsWith(QLatin1String("http")) ? address : QStringLiteral("http://") + address;
    update({.busy = true, .host = host, .pin = pin, .status = QStringLiteral("Connecting…")});

    auto client = std::make_shared<WirelessClient>(baseUrl, pin.trimmed());
    QPointer<WirelessConnectionController> self(this);
    const bool alive = co_await client->ping();
    if (!self) {
        client->close();
        co_return;
    }
    if (!alive) {
        // A client that was connected before stays as it is.
        client->close();
        update({.busy = false, .connected = false, .status = kCouldNotConnect});
        co_return;
    }
    std::shared_ptr<WirelessClient> previous = std::exchange(m_client, client);
    update({.connected = true, .path = WirelessState::kStartPath});
    startHeartbeat();
    // Closed only once replaced: what its aborted requests report concerns a
    // client that is no longer current.
    if (previous)
        previous->close();
    co_await load();
}

QCoro::Task<void> WirelessConnectionController::load()
{
    if (!m_client)
        co_return;
    const std::shared_ptr<WirelessClient> client = m_client;
    const QString path = value().path;
    update({.busy = true, .status = QStringLiteral("Loading %1…").arg(path)});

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
        update({.busy = false, .entries = std::move(*entries), .status = itemsStatus(count)});
    } else if (isConnectionLost(failure)) {
        onConnectionLost();
    } else {
        update({.busy = false, .status = errorText(failure)});
    }
}

void WirelessConnectionController::open(FileEntry entry)
{
    if (!entry.isDir)
        return;
    update({.path = entry.path});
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
    update({.path = parent});
    load();
}

QString WirelessConnectionController::downloadsDir()
{
    const QString home = qEnvironmentVariableIsSet("HOME") ? qEnvironmentVariable("HOME") : QDir::currentPath();
    return home + QStringLiteral("/Downloads");
}

QCoro::Task<void> WirelessConnectionController::download(FileEntry entry)
{
    if (!m_client)
        co_return;
    const std::shared_ptr<WirelessClient> client = m_client;
    update({.busy = true, .status = QStringLiteral("Downloading %1…").arg(entry.name)});

    QPointer<WirelessConnectionController> self(this);
    const QString folder = downloadsDir();
    QString status;
    std::exception_ptr failure;
    try {
        if (!QDir().mkpath(folder))
            throw FileSystemException(QStringLiteral("Cannot create folder"), folder);
        if (entry.isDir) {
            co_await client->downloadDir(entry.path, folder);
            status = QStringLiteral("Saved folder %1 to %2").arg(entry.name, folder);
        } else {
            const QString local = co_await client->download(entry.path, folder);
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
    WirelessState::Changes changes{.status = failure ? errorText(failure) : status};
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
    update({.busy = true, .status = QStringLiteral("Uploading %1…").arg(name)});

    QPointer<WirelessConnectionController> self(this);
    std::exception_ptr failure;
    try {
        co_await client->upload(localPath, path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_client != client)
        co_return;
    if (!failure) {
        update({.status = QStringLiteral("Uploaded %1 to %2").arg(name, path)});
        co_await load();
    } else if (isConnectionLost(failure)) {
        onConnectionLost();
    } else {
        update({.busy = false, .status = errorText(failure)});
    }
}

QCoro::Task<QList<DiscoveredDevice>> WirelessConnectionController::discover()
{
    update({.busy = true, .status = QStringLiteral("Searching the Wi-Fi network…")});
    QPointer<WirelessConnectionController> self(this);
    std::exception_ptr failure;
    try {
        QList<DiscoveredDevice> found = co_await DiscoveryListener::discover();
        if (self)
            update({.busy = false});
        co_return found;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        update({.busy = false, .status = errorText(failure)});
    std::rethrow_exception(failure);
}

void WirelessConnectionController::disconnect()
{
    reset(std::nullopt);
}

void WirelessConnectionController::stopHeartbeat()
{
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
    // Ticks do not wait for each other: each starts its own ping.
    QObject::connect(m_heartbeat.get(), &QTimer::timeout, this, [this] { heartbeatTick(); });
    m_heartbeat->start();
}

QCoro::Task<void> WirelessConnectionController::heartbeatTick()
{
    if (!m_client || !value().connected)
        co_return;
    const std::shared_ptr<WirelessClient> client = m_client;
    QPointer<WirelessConnectionController> self(this);
    const bool alive = co_await client->ping();
    // A late answer about a client that was dropped or replaced meanwhile says
    // nothing about the current one.
    if (alive || !self || m_client != client || !value().connected)
        co_return;
    onConnectionLost();
}

bool WirelessConnectionController::isConnectionLost(std::exception_ptr error)
{
    if (!error)
        return false;
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const NetworkException &network) {
        if (network.kind() != NetworkException::Kind::other)
            return true;
        text = network.message();
    } catch (const std::exception &other) {
        text = errorText(other);
    } catch (...) {
        return false;
    }
    return text.contains(QLatin1String("Connection refused")) || text.contains(QLatin1String("Connection reset"))
        || text.contains(QLatin1String("Connection closed"));
}

void WirelessConnectionController::onConnectionLost()
{
    reset(kConnectionLost);
}

void WirelessConnectionController::reset(std::optional<QString> status)
{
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
        list.append(QVariantMap{
            {QStringLiteral("name"), entry.name},
            {QStringLiteral("path"), entry.path},
            {QStringLiteral("isDir"), entry.isDir},
            {QStringLiteral("size"), entry.size},
            {QStringLiteral("modified"), entry.modified ? QVariant(*entry.modified) : QVariant()},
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
                list.append(QVariantMap{{QStringLiteral("name"), device.name},
                                        {QStringLiteral("host"), device.host},
                                        {QStringLiteral("port"), device.port},
                                        {QStringLiteral("hostPort"), device.hostPort()}});
            }
        } catch (...) {
        }
        co_return list;
    }(QPointer<WirelessConnectionController>(this));
}

} // namespace tarnwick
