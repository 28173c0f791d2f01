// Wireless debugging: switching a USB phone to TCP, pairing, connecting, and
// finding a saved phone again on its subnet.
#include "data/adb/adb_service.h"
#include "data/adb/wireless_parser.h"

#include <QCoroAbstractSocket>
#include <QCoroTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <chrono>
#include <memory>

namespace tarnwick {

namespace {

using namespace std::chrono_literals;

constexpr auto kTcpipSettleTime = 1200ms;
constexpr auto kProbeTimeout = 400ms;

QString answerOf(const ProcessResult &result)
{
    return (result.standardOutput + result.standardError).trimmed();
}

// One probe of the subnet: appends the address when a connection succeeds, so
// the list ends up in the order the connections succeeded.
QCoro::Task<void> probeOne(QString host, quint16 port, std::shared_ptr<QStringList> reached)
{
    QTcpSocket socket;
    const QHostAddress address(host);
    const bool connected = co_await qCoro(socket).connectToHost(address, port, QIODevice::ReadWrite, kProbeTimeout);
    if (connected) {
        reached->append(host + QLatin1Char(':') + QString::number(port));
        socket.abort();
    }
}

// All addresses prefix1..prefix254 at once; completes when every attempt has
// connected, failed or timed out.
QCoro::Task<QStringList> probeSubnet(QString prefix, quint16 port)
{
    auto reached = std::make_shared<QStringList>();
    std::vector<QCoro::Task<void>> attempts;
    attempts.reserve(254);
    for (int n = 1; n <= 254; ++n)
        attempts.push_back(probeOne(prefix + QString::number(n), port, reached));
    for (auto &attempt : attempts)
        co_await std::move(attempt);
    co_return *reached;
}

} // namespace

QCoro::Task<void> AdbService::enableTcpip(QString serial) const
{
    const QString adb = m_adbPath;
    const QStringList arguments{QStringLiteral("-s"), serial, QStringLiteral("tcpip"),
                                QString::number(kDefaultTcpPort)};
    const ProcessResult result = co_await runProcess(adb, arguments);
    if (result.exitCode != 0)
        throw AdbException(QStringLiteral("tcpip failed: ") + result.standardError.trimmed());
}

QCoro::Task<std::optional<QString>> AdbService::deviceIp(QString serial) const
{
    const QString adb = m_adbPath;
    const QStringList addrArguments{QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("ip"),
                                    QStringLiteral("-f"), QStringLiteral("inet"), QStringLiteral("addr"),
                                    QStringLiteral("show"), QStringLiteral("wlan0")};
    const ProcessResult addr = co_await runProcess(adb, addrArguments);
    if (auto address = adb::parseWlanAddress(addr.standardOutput))
        co_return address;
    const QStringList routeArguments{QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("ip"),
                                     QStringLiteral("route")};
    const ProcessResult route = co_await runProcess(adb, routeArguments);
    co_return adb::parseRouteSource(route.standardOutput);
}

QCoro::Task<QString> AdbService::goWireless(QString serial) const
{
    // A copy, so nothing reaches back into this instance after a suspension.
    const AdbService self(m_adbPath);
    const std::optional<QString> ip = co_await self.deviceIp(serial);
    if (!ip)
        throw AdbException(QStringLiteral("Could not determine device Wi-Fi IP (is Wi-Fi on?)"));
    co_await self.enableTcpip(serial);
    co_await QCoro::sleepFor(kTcpipSettleTime);
    const QString hostPort = *ip + QLatin1Char(':') + QString::number(kDefaultTcpPort);
    co_await self.connect(hostPort);
    co_return hostPort;
}

QCoro::Task<QString> AdbService::connect(QString hostPort) const
{
    const QString adb = m_adbPath;
    const QStringList arguments{QStringLiteral("connect"), hostPort};
    const ProcessResult result = co_await runProcess(adb, arguments);
    const QString answer = answerOf(result);
    const QString lower = answer.toLower();
    if (result.exitCode == 0 && !lower.contains(QLatin1String("failed")) && !lower.contains(QLatin1String("unable")))
        co_return answer;
    throw AdbException(answer.isEmpty() ? QStringLiteral("connect failed") : answer);
}

QCoro::Task<QString> AdbService::pair(QString hostPort, QString code) const
{
    const QString adb = m_adbPath;
    const QStringList arguments{QStringLiteral("pair"), hostPort, code};
    const ProcessResult result = co_await runProcess(adb, arguments);
    const QString answer = answerOf(result);
    if (result.exitCode == 0 && answer.toLower().contains(QLatin1String("successfully")))
        co_return answer;
    throw AdbException(answer.isEmpty() ? QStringLiteral("pair failed") : answer);
}

QCoro::Task<bool> AdbService::connectMatches(QString hostPort, QString hwId) const
{
    const AdbService self(m_adbPath);
    try {
        co_await self.connect(hostPort);
    } catch (...) {
        co_return false;
    }
    const std::optional<QString> found = co_await self.hardwareId(hostPort);
    if (found == hwId)
        co_return true;
    // Never leave a different phone connected at that address.
    try {
        co_await self.disconnect(hostPort);
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> AdbService::reconnectByHardwareId(QString hwId, QString hostPort) const
{
    const AdbService self(m_adbPath);
    if (co_await self.connectMatches(hostPort, hwId))
        co_return hostPort;

    const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        co_return std::nullopt;
    const QString host = hostPort.left(colon);
    bool isNumber = false;
    const uint parsedPort = hostPort.mid(colon + 1).toUInt(&isNumber);
    const quint16 port = isNumber && parsedPort <= 65535 ? static_cast<quint16>(parsedPort)
                                                         : static_cast<quint16>(kDefaultTcpPort);
    const qsizetype lastDot = host.lastIndexOf(QLatin1Char('.'));
    if (lastDot < 0)
        co_return std::nullopt;
    const QString prefix = host.left(lastDot + 1);

    const QStringList candidates = co_await probeSubnet(prefix, port);
    for (const QString &candidate : candidates) {
        if (candidate == hostPort)
            continue;
        if (co_await self.connectMatches(candidate, hwId))
            co_return candidate;
    }
    co_return std::nullopt;
}

} // namespace tarnwick
