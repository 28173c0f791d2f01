#pragma once

#include <QList>
#include <QString>
#include <optional>

// Pure readers of the phone-side network commands used for wireless debugging.
namespace tarnwick::adb {

// `ip -f inet addr show wlan0`: the first address on a line that carries
// "inet " and is not the loopback address (a prefix length is not part of it).
std::optional<QString> parseWlanAddress(const QString &output);

// `ip route`: the first address at or after the first "src ".
std::optional<QString> parseRouteSource(const QString &output);

// The mDNS service types a phone with wireless debugging announces.
inline constexpr char kPairingServiceType[] = "_adb-tls-pairing._tcp";
inline constexpr char kConnectServiceType[] = "_adb-tls-connect._tcp";

// One line of `adb mdns services`.
struct MdnsService {
    QString instance; // the service's instance name, e.g. "adb-R58M1-x7Tq2a"
    QString type; // e.g. "_adb-tls-connect._tcp", without a trailing dot
    QString hostPort; // "{ip}:{port}"

    QString host() const;
    bool operator==(const MdnsService &) const = default;
};

// `adb mdns services`: a header line, then one service per line as
// "instance<TAB>type<TAB>ip:port". Lines of another form are skipped.
QList<MdnsService> parseMdnsServices(const QString &output);

enum class MdnsSupport {
    available, // the client can browse mDNS
    unavailable, // the client knows the command, but its mDNS backend is not running
    missing, // the client predates the mdns commands (platform-tools before 30)
};

// `adb mdns check`, from its exit code and its answer (both streams, trimmed).
MdnsSupport classifyMdnsCheck(int exitCode, const QString &answer);

} // namespace tarnwick::adb
