#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

namespace tarnwick {

// One companion app heard during a search.
struct DiscoveredDevice {
    QString name; // as announced; the sender's address when it announced none
    QString host; // the datagram's source address, never its contents
    int port = 0;

    QString hostPort() const { return host + QLatin1Char(':') + QString::number(port); }
    bool operator==(const DiscoveredDevice &other) const = default;
};

// Listens for the companion app's UDP announcements. The computer only listens.
class DiscoveryListener {
public:
    static constexpr quint16 kPort = 7322;
    static constexpr int kWindowMs = 3000;
    // What one search keeps of the network's say: a name is cut to this many
    // characters (the last an ellipsis), and senders beyond this many are
    // not listed.
    static constexpr qsizetype kMaxNameLength = 64;
    static constexpr qsizetype kMaxDevices = 32;

    // Listens on 0.0.0.0:7322 (shared with other listeners) for the full
    // window and returns one record per sending address, in the order the
    // addresses were first heard, the first kMaxDevices of them; a later
    // announcement replaces the record in place. Searches that overlap share
    // one socket and each hears everything announced during its own window.
    // Fails (NetworkException) only when the socket cannot be bound.
    static QCoro::Task<QList<DiscoveredDevice>> discover();

    // The record one datagram announces, or none when it breaks any rule:
    // UTF-8 JSON object, "magic" exactly "TARNWICK", an integer "port" from 1
    // to 65535, and a "name" that is text, null or absent (the sender's
    // address stands in for a missing or blank name). The name is shown as
    // rows show names (control characters as visible symbols) and cut to
    // kMaxNameLength.
    static std::optional<DiscoveredDevice> parseAnnouncement(const QByteArray &datagram, const QString &sender);
};

} // namespace tarnwick
