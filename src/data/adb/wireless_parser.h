#pragma once

#include <QString>

#include <optional>

// Pure readers of the phone-side network commands used for wireless debugging.
namespace tarnwick::adb {

// `ip -f inet addr show wlan0`: the first address on a line that carries
// "inet " and is not the loopback address (a prefix length is not part of it).
std::optional<QString> parseWlanAddress(const QString &output);

// `ip route`: the first address at or after the first "src ".
std::optional<QString> parseRouteSource(const QString &output);

} // namespace tarnwick::adb
