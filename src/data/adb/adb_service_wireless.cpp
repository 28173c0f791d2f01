// Wireless debugging: switching a USB phone to TCP, pairing, connecting, and
// finding a saved phone again on its subnet.
#include "core/async/next_signal.h"
#include "data/adb/adb_service.h"
#include "data/adb/phone_command.h"
#include "data/adb/wireless_parser.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <chrono>
#include <memory>

namespace tarnwick {

namespace {

using namespace std::chrono_literals;

constexpr auto kProbeTimeout = 400ms;
// Pauses before each connect attempt after tcpip: the first lets the phone's
// daemon restart, the rest back off; about ten seconds in all.
constexpr std::chrono::milliseconds kConnectPauses[] = { 1200ms, 800ms, 1600ms, 3200ms, 3200ms };

QString answerOf(const ProcessResult &result)
{
    return (result.standardOutput + result.standardError).trimmed();
}

// One probe of the subnet: appends the address when a connection succeeds, so
// the list ends up in the order the connections succeeded.
QCoro::Task<void> probeOne(QString host, quint16 port, std::shared_ptr<QStringList> reached)
{
    // Waits for the attempt's end itself: a refused connection ends the probe
    // at once instead of holding its place for the whole time-out.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(host), port);
    const QDeadlineTimer deadline(kProbeTimeout);
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState
        && !deadline.hasExpired()) {
        co_await nextSignal(
            &socket, &QAbstractSocket::stateChanged, std::chrono::milliseconds(deadline.remainingTime()));
    }
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    if (connected) {
        reached->append(host + QLatin1Char(':') + QString::number(port));
        socket.abort();
    }
}

// One of the probers working through prefix1..prefix254 together.
QCoro::Task<void> probeNext(
    QString prefix, quint16 port, std::shared_ptr<int> next, std::shared_ptr<QStringList> reached)
{
    while (*next <= 254) {
        const int n = (*next)++;
        co_await probeOne(prefix + QString::number(n), port, reached);
    }
}

// Every address prefix1..prefix254, a bounded number at a time; completes
// when every attempt has connected, failed or timed out.
QCoro::Task<QStringList> probeSubnet(QString prefix, quint16 port)
{
    auto reached = std::make_shared<QStringList>();
    auto next = std::make_shared<int>(1);
    std::vector<QCoro::Task<void>> probers;
    probers.reserve(AdbService::kProbesInFlight);
    for (int i = 0; i < AdbService::kProbesInFlight; ++i)
        probers.push_back(probeNext(prefix, port, next, reached));
    for (auto &prober : probers)
        co_await std::move(prober);
    co_return *reached;
}

} // namespace

QCoro::Task<void> AdbService::enableTcpip(QString serial) const
{
    const QString adb = m_adbPath;
    const QStringList arguments { QStringLiteral("-s"), serial, QStringLiteral("tcpip"),
        QString::number(kDefaultTcpPort) };
    const ProcessResult result = co_await runProcess(adb, arguments);
    if (result.exitCode != 0)
        throw AdbException(QStringLiteral("tcpip failed: ") + result.standardError.trimmed(),
            adb::errorCodeForAdbText(result.standardError));
}

QCoro::Task<std::optional<QString>> AdbService::deviceIp(QString serial) const
{
    const QString adb = m_adbPath;
    const QStringList addrWords { QStringLiteral("ip"), QStringLiteral("-f"), QStringLiteral("inet"),
        QStringLiteral("addr"), QStringLiteral("show"), QStringLiteral("wlan0") };
    const ProcessResult addr = co_await runOnPhone(adb, serial, addrWords);
    if (addr.exitCode == 0) {
        if (auto address = adb::parseWlanAddress(addr.standardOutput))
            co_return address;
    }
    const QStringList routeWords { QStringLiteral("ip"), QStringLiteral("route") };
    const ProcessResult route = co_await runOnPhone(adb, serial, routeWords);
    if (route.exitCode != 0)
        co_return std::nullopt;
    co_return adb::parseRouteSource(route.standardOutput);
}

QCoro::Task<QString> AdbService::goWireless(QString serial, StepListener onStep) const
{
    const auto step = [&onStep](const QString &text) {
        if (onStep)
            onStep(text);
    };
    // A copy, so nothing reaches back into this instance after a suspension.
    const AdbService self(m_adbPath);
    step(QStringLiteral("Looking up the Wi-Fi address…"));
    const std::optional<QString> ip = co_await self.deviceIp(serial);
    if (!ip)
        throw AdbException(
            QStringLiteral("Could not determine device Wi-Fi IP (is Wi-Fi on?)"), ErrorCode::noWifiAddress);
    step(QStringLiteral("Switching to TCP/IP mode…"));
    co_await self.enableTcpip(serial);
    const QString hostPort = *ip + QLatin1Char(':') + QString::number(kDefaultTcpPort);
    const int attempts = int(std::size(kConnectPauses));
    QString answer;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        co_await QCoro::sleepFor(kConnectPauses[attempt - 1]);
        step(QStringLiteral("Connecting to %1 (attempt %2 of %3)…").arg(hostPort).arg(attempt).arg(attempts));
        try {
            co_await self.connect(hostPort);
            co_return hostPort;
        } catch (const AdbNotFoundException &) {
            throw;
        } catch (const AdbException &e) {
            answer = e.message();
        }
    }
    throw AdbException(QStringLiteral("Could not connect to %1 after switching it to Wi-Fi: %2").arg(hostPort, answer),
        ErrorCode::unreachable);
}

QCoro::Task<QString> AdbService::connect(QString hostPort) const
{
    const QString adb = m_adbPath;
    const QStringList arguments { QStringLiteral("connect"), hostPort };
    const ProcessResult result = co_await runProcess(adb, arguments);
    const QString answer = answerOf(result);
    const QString lower = answer.toLower();
    if (result.exitCode == 0 && !lower.contains(QLatin1String("failed")) && !lower.contains(QLatin1String("unable")))
        co_return answer;
    throw AdbException(answer.isEmpty() ? QStringLiteral("connect failed") : answer, adb::errorCodeForAdbText(answer));
}

QCoro::Task<QString> AdbService::pair(QString hostPort, QString code) const
{
    const QString adb = m_adbPath;
    const QStringList arguments { QStringLiteral("pair"), hostPort, code };
    const ProcessResult result = co_await runProcess(adb, arguments);
    const QString answer = answerOf(result);
    if (result.exitCode == 0 && answer.toLower().contains(QLatin1String("successfully")))
        co_return answer;
    throw AdbException(answer.isEmpty() ? QStringLiteral("pair failed") : answer, adb::errorCodeForAdbText(answer));
}

QCoro::Task<AdbService::MdnsCheck> AdbService::mdnsCheck() const
{
    const QString adb = m_adbPath;
    const QStringList arguments { QStringLiteral("mdns"), QStringLiteral("check") };
    const ProcessResult result = co_await runProcess(adb, arguments);
    const QString answer = answerOf(result);
    co_return MdnsCheck { adb::classifyMdnsCheck(result.exitCode, answer), answer };
}

QCoro::Task<QList<adb::MdnsService>> AdbService::mdnsServices() const
{
    const QString adb = m_adbPath;
    const QStringList arguments { QStringLiteral("mdns"), QStringLiteral("services") };
    const ProcessResult result = co_await runProcess(adb, arguments);
    if (result.exitCode != 0)
        throw AdbException(
            QStringLiteral("mdns services failed: ") + answerOf(result), adb::errorCodeForAdbText(answerOf(result)));
    co_return adb::parseMdnsServices(result.standardOutput);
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
    const quint16 port
        = isNumber && parsedPort <= 65535 ? static_cast<quint16>(parsedPort) : static_cast<quint16>(kDefaultTcpPort);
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
