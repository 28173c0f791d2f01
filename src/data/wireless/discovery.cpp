#include "data/wireless/discovery.h"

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
#include <sys/socket.h>

namespace tarnwick {

namespace {

constexpr const char *kMagic = "TARNWICK";

std::optional<int> portOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < INT_MIN || number > INT_MAX)
        return std::nullopt;
    return static_cast<int>(number);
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
    return DiscoveredDevice{name.isString() ? name.toString() : sender, sender, *port};
}

QCoro::Task<QList<DiscoveredDevice>> DiscoveryListener::discover()
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, kPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        throw NetworkException(NetworkException::Kind::socket,
                               QStringLiteral("Cannot listen on 0.0.0.0:%1: %2").arg(kPort).arg(socket.errorString()));
    // Qt asks only for port reuse on a UDP socket here; allow address reuse
    // as well, so listeners of either kind can share the port with us.
    const int on = 1;
    ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    QList<DiscoveredDevice> heard;
    QHash<QString, qsizetype> placeOf;
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&socket, &heard, &placeOf] {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            if (!datagram.isValid())
                continue;
            const QString sender = QHostAddress(datagram.senderAddress().toIPv4Address()).toString();
            const auto device = parseAnnouncement(datagram.data(), sender);
            if (!device)
                continue;
            if (const auto place = placeOf.constFind(sender); place != placeOf.cend()) {
                heard[*place] = *device;
            } else {
                placeOf.insert(sender, heard.size());
                heard.append(*device);
            }
        }
    });

    QTimer window;
    window.setSingleShot(true);
    window.setTimerType(Qt::PreciseTimer); // a coarse timer may end the window early
    window.start(kWindowMs);
    co_await window;
    socket.close();
    co_return heard;
}

} // namespace tarnwick
