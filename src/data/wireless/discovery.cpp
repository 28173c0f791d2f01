#include "data/wireless/discovery.h"

#include "core/models/path_text.h"
#include "data/wireless/wireless_client.h"

#include <QCoroTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QStringDecoder>
#include <QTimer>
#include <QUdpSocket>
#include <cmath>
#include <functional>
#include <memory>
#include <sys/socket.h>

namespace tarnwick {

namespace {

constexpr const char *kMagic = "TARNWICK";

std::optional<int> portOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // A TCP port: a whole number from 1 to 65535.
    if (std::trunc(number) != number || number < 1 || number > 65535)
        return std::nullopt;
    return static_cast<int>(number);
}

// Anyone on the network may announce: the name is shown on one line, and
// only so much of it.
QString shortName(const QString &announced)
{
    QString name = visibleName(announced);
    if (name.size() <= DiscoveryListener::kMaxNameLength)
        return name;
    qsizetype keep = DiscoveryListener::kMaxNameLength - 1;
    if (name.at(keep - 1).isHighSurrogate())
        --keep;
    name.truncate(keep);
    return name + QChar(u'\u2026');
}

} // namespace

std::optional<DiscoveredDevice> DiscoveryListener::parseAnnouncement(const QByteArray &datagram, const QString &sender)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(datagram);
    if (decoder.hasError())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue magic = object.value(QLatin1String("magic"));
    if (!magic.isString() || magic.toString() != QLatin1String(kMagic))
        return std::nullopt;
    const QJsonValue name = object.value(QLatin1String("name"));
    if (!name.isString() && !name.isNull() && !name.isUndefined())
        return std::nullopt;
    const auto port = portOf(object.value(QLatin1String("port")));
    if (!port)
        return std::nullopt;
    const QString shownName = name.isString() ? shortName(name.toString().trimmed()) : QString();
    return DiscoveredDevice { shownName.isEmpty() ? sender : shownName, sender, *port };
}

namespace {

// What one search heard: one record per sender, in first-heard order.
struct Heard {
    QList<DiscoveredDevice> devices;
    QHash<QString, qsizetype> placeOf;

    void add(const DiscoveredDevice &device)
    {
        if (const auto place = placeOf.constFind(device.host); place != placeOf.cend()) {
            devices[*place] = device;
        } else if (devices.size() < DiscoveryListener::kMaxDevices) {
            placeOf.insert(device.host, devices.size());
            devices.append(device);
        }
    }
};

// The one socket on the port while any search runs: searches that overlap
// share it and each hears every announcement (two sockets on one port would
// split the datagrams between them).
class SharedListener {
public:
    static std::shared_ptr<SharedListener> acquire()
    {
        static std::weak_ptr<SharedListener> current;
        if (auto running = current.lock())
            return running;
        auto listener = std::shared_ptr<SharedListener>(new SharedListener);
        current = listener;
        return listener;
    }

    void join(Heard *heard) { m_searches.append(heard); }
    void leave(Heard *heard) { m_searches.removeAll(heard); }

private:
    SharedListener()
    {
        if (!m_socket.bind(QHostAddress::AnyIPv4, DiscoveryListener::kPort,
                QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
            throw NetworkException(NetworkException::Kind::socket,
                QStringLiteral("Cannot listen on 0.0.0.0:%1: %2")
                    .arg(DiscoveryListener::kPort)
                    .arg(m_socket.errorString()));
        // Qt asks only for port reuse on a UDP socket here; allow address reuse
        // as well, so listeners of either kind can share the port with us.
        const int on = 1;
        ::setsockopt(static_cast<int>(m_socket.socketDescriptor()), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] { receive(); });
    }

    void receive()
    {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_socket.receiveDatagram();
            if (!datagram.isValid())
                continue;
            const QString sender = QHostAddress(datagram.senderAddress().toIPv4Address()).toString();
            const auto device = DiscoveryListener::parseAnnouncement(datagram.data(), sender);
            if (!device)
                continue;
            for (Heard *heard : std::as_const(m_searches))
                heard->add(*device);
        }
    }

    QUdpSocket m_socket;
    QList<Heard *> m_searches;
};

} // namespace

QCoro::Task<QList<DiscoveredDevice>> DiscoveryListener::discover()
{
    const std::shared_ptr<SharedListener> listener = SharedListener::acquire();
    Heard heard;
    listener->join(&heard);
    // Leaves also when the search is dropped half-way.
    const std::unique_ptr<Heard, std::function<void(Heard *)>> joined(
        &heard, [listener](Heard *leaving) { listener->leave(leaving); });

    QTimer window;
    window.setSingleShot(true);
    window.setTimerType(Qt::PreciseTimer); // a coarse timer may end the window early
    window.start(kWindowMs);
    co_await window;
    co_return heard.devices;
}

} // namespace tarnwick
