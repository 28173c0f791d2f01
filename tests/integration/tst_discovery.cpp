#include "companion_fixture.h"
#include "data/wireless/discovery.h"
#include "data/wireless/wireless_client.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace tarnwick {
inline char *toString(const DiscoveredDevice &device)
{
    return QTest::toString(QStringLiteral("%1 (%2)").arg(device.name, device.hostPort()));
}
} // namespace tarnwick

namespace {

// Runs one search, starting the announcer once the listener is up.
QList<DiscoveredDevice> searchWhile(
    const QList<std::pair<QString, QByteArray>> &datagrams, qint64 *elapsedMs, int *announcerExit)
{
    std::unique_ptr<QProcess> announcer;
    if (!datagrams.isEmpty())
        QTimer::singleShot(300, [&] { announcer = startAnnouncer(DiscoveryListener::kPort, datagrams); });
    QElapsedTimer elapsed;
    elapsed.start();
    const QList<DiscoveredDevice> found = runTask(DiscoveryListener::discover(), 8000);
    *elapsedMs = elapsed.elapsed();
    if (announcer) {
        announcer->waitForFinished(5000);
        *announcerExit = announcer->exitCode();
    }
    return found;
}

// A second kind of listener: address reuse only, as another program might ask.
int bindWithAddressReuseOnly()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(DiscoveryListener::kPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::close(fd);
    return bound;
}

} // namespace

class DiscoveryTest : public QObject {
    Q_OBJECT
private slots:
    void announcementsFollowTheRules()
    {
        const QList<std::pair<QString, QByteArray>> datagrams {
            { "127.0.0.2", R"({"magic":"TARNWICK","name":"A","port":7321})" },
            { "127.0.0.1", R"({"magic":"TARNWICK","port":7400,"host":"10.9.9.9"})" },
            { "127.0.0.2", R"({"magic":"TARNWICK","name":"B","port":8000})" },
            { "127.0.0.3", R"({"magic":"TARNWICK","name":"text port","port":"7321"})" },
            { "127.0.0.4", R"({"magic":"tarnwick","name":"wrong case","port":7321})" },
            { "127.0.0.5", "TARNWICK 7321" },
            { "127.0.0.6", "\xff\xfe{\"magic\":\"TARNWICK\",\"port\":7321}" },
            { "127.0.0.7", R"(["TARNWICK",7321])" },
            { "127.0.0.8", R"({"magic":"TARNWICK","name":5,"port":7321})" },
            { "127.0.0.9", R"({"magic":"TARNWICK","name":"fraction","port":7321.5})" },
            { "127.0.0.10", R"({"magic":"TARNWICK","name":null,"port":9000,"extra":true})" },
        };
        qint64 elapsed = 0;
        int announcerExit = -1;
        const QList<DiscoveredDevice> found = searchWhile(datagrams, &elapsed, &announcerExit);
        if (announcerExit == 3)
            QSKIP("this system cannot send from loopback addresses other than 127.0.0.1");
        QCOMPARE(announcerExit, 0);
        const QList<DiscoveredDevice> expected {
            { "B", "127.0.0.2", 8000 },
            { "127.0.0.1", "127.0.0.1", 7400 },
            { "127.0.0.10", "127.0.0.10", 9000 },
        };
        QCOMPARE(found, expected);
        QCOMPARE(found[0].hostPort(), QStringLiteral("127.0.0.2:8000"));
        // The window is not cut short by answers.
        QVERIFY2(elapsed >= DiscoveryListener::kWindowMs - 50, qPrintable(QString::number(elapsed)));
    }

    // Anyone on the network may announce: a huge name is shown cut short and
    // a flood of senders lists only the first ones heard.
    void whatTheNetworkSaysIsBounded()
    {
        const auto named = [](const QString &name) {
            return QJsonDocument(QJsonObject { { "magic", "TARNWICK" }, { "name", name }, { "port", 7321 } })
                .toJson(QJsonDocument::Compact);
        };
        QList<std::pair<QString, QByteArray>> datagrams { { "127.0.0.1", named(QString(65000, QChar('n'))) } };
        for (int i = 2; i <= 41; ++i)
            datagrams.append({ QStringLiteral("127.0.0.%1").arg(i), named(QStringLiteral("Phone %1").arg(i)) });
        std::unique_ptr<QProcess> announcer;
        QTimer::singleShot(300, [&] { announcer = startAnnouncer(DiscoveryListener::kPort, datagrams, 15); });
        const QList<DiscoveredDevice> found = runTask(DiscoveryListener::discover(), 8000);
        QVERIFY(announcer);
        announcer->waitForFinished(5000);
        QCOMPARE(announcer->state(), QProcess::NotRunning);
        if (announcer->exitCode() == 3)
            QSKIP("this system cannot send from loopback addresses other than 127.0.0.1");
        QCOMPARE(announcer->exitCode(), 0);
        QList<DiscoveredDevice> expected { { QString(63, QChar('n')) + QChar(0x2026), "127.0.0.1", 7321 } };
        for (int i = 2; i <= 32; ++i)
            expected.append({ QStringLiteral("Phone %1").arg(i), QStringLiteral("127.0.0.%1").arg(i), 7321 });
        QCOMPARE(found, expected);
    }

    void silenceGivesAnEmptyListAfterTheWindow()
    {
        qint64 elapsed = 0;
        int announcerExit = -1;
        QCOMPARE(searchWhile({}, &elapsed, &announcerExit), QList<DiscoveredDevice>());
        QVERIFY2(elapsed >= DiscoveryListener::kWindowMs - 50 && elapsed < DiscoveryListener::kWindowMs + 1500,
            qPrintable(QString::number(elapsed)));
    }

    // Two searches at once, and a listener of another kind, share the port.
    void thePortIsShared()
    {
        bool firstDone = false;
        auto first = [&]() -> QCoro::Task<void> {
            co_await DiscoveryListener::discover();
            firstDone = true;
        };
        auto running = first();
        QCOMPARE(bindWithAddressReuseOnly(), 0);
        runTask(DiscoveryListener::discover(), 8000);
        QVERIFY(spinUntil([&] { return firstDone; }, 2000));
    }

    // Searches that overlap both hear what is announced while both listen.
    void overlappingSearchesBothHear()
    {
        QList<DiscoveredDevice> first;
        bool firstDone = false;
        const auto search = [&first, &firstDone]() -> QCoro::Task<void> {
            first = co_await DiscoveryListener::discover();
            firstDone = true;
        };
        auto running = search();
        std::unique_ptr<QProcess> announcer;
        QTimer::singleShot(800, [&] {
            announcer = startAnnouncer(
                DiscoveryListener::kPort, { { "127.0.0.1", R"({"magic":"TARNWICK","name":"Pixel","port":7321})" } });
        });
        spinFor(300);
        const QList<DiscoveredDevice> second = runTask(DiscoveryListener::discover(), 8000);
        QVERIFY(spinUntil([&] { return firstDone; }, 2000));
        const QList<DiscoveredDevice> expected { { "Pixel", "127.0.0.1", 7321 } };
        QCOMPARE(first, expected);
        QCOMPARE(second, expected);
        if (announcer)
            announcer->waitForFinished(5000);
    }

    void aPortThatCannotBeBoundFails()
    {
        QUdpSocket blocker;
        if (!blocker.bind(QHostAddress::AnyIPv4, DiscoveryListener::kPort, QUdpSocket::DontShareAddress))
            QSKIP("port 7322 is in use by another program");
        QElapsedTimer elapsed;
        elapsed.start();
        bool failed = false;
        try {
            runTask(DiscoveryListener::discover(), 8000);
        } catch (const NetworkException &error) {
            failed = error.message().contains(QLatin1String("7322"));
        }
        QVERIFY(failed);
        QVERIFY(elapsed.elapsed() < DiscoveryListener::kWindowMs);
    }
};

QTEST_GUILESS_MAIN(DiscoveryTest)
#include "tst_discovery.moc"
