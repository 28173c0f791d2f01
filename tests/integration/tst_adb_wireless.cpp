#include "data/adb/adb_service.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

// A phone the fake reaches over the network: known at that address, listed
// only once `adb connect` reached it.
QString addNetworkPhone(test::FakeAdb &fake, const QString &hostPort, const QString &serialno)
{
    const QString dir = fake.addPhone({ hostPort, s("device"), s("Pixel_7"), serialno, {} });
    writeFile(dir + s("/disconnected"), {});
    return dir;
}

QList<QStringList> runsOf(const QList<QStringList> &log, const QString &command)
{
    QList<QStringList> runs;
    for (const QStringList &run : log) {
        if (run.contains(command))
            runs << run;
    }
    return runs;
}

QString errorOf(auto task)
{
    try {
        test::runTask(std::move(task));
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return s("<no error>");
}

// A listening address that drops every new connection attempt (its one-place
// accept queue is filled), so a connect to it can only time out.
class BlackHole {
public:
    BlackHole(const QString &address, quint16 port)
    {
        sockaddr_in where {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        inet_pton(AF_INET, address.toLatin1().constData(), &where.sin_addr);
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 || ::listen(m_listener, 0) != 0)
            return;
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        m_ok = ::connect(m_filler, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0;
    }
    ~BlackHole()
    {
        if (m_filler >= 0)
            ::close(m_filler);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    bool ok() const { return m_ok; }

private:
    int m_listener = -1;
    int m_filler = -1;
    bool m_ok = false;
};

} // namespace

class AdbWirelessTest : public QObject {
    Q_OBJECT
private slots:
    void deviceIp_data()
    {
        QTest::addColumn<QByteArray>("addr"); // absent: the interface does not exist
        QTest::addColumn<QByteArray>("route"); // absent: an empty route table
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::addColumn<bool>("routeAsked");
        QTest::newRow("wlan0 with prefix length and broadcast") << QByteArray(
            "30: wlan0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc mq state UP group default qlen 3000\n"
            "    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n"
            "       valid_lft forever preferred_lft forever\n") << QByteArray()
                                                                << s("192.168.1.23") << false;
        QTest::newRow("loopback only, then src in the route table")
            << QByteArray("1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536\r\n    inet 127.0.0.1/8 scope host lo\r\n")
            << QByteArray("10.20.0.0/16 dev rmnet0 proto kernel scope link\n"
                          "192.168.4.0/22 dev wlan0 proto kernel scope link src 192.168.5.77 \n")
            << s("192.168.5.77") << true;
        QTest::newRow("nothing at all") << QByteArray() << QByteArray() << QString() << true;
    }

    void deviceIp()
    {
        QFETCH(QByteArray, addr);
        QFETCH(QByteArray, route);
        QFETCH(QString, expected);
        QFETCH(bool, routeAsked);
        test::FakeAdb fake;
        const QString dir = fake.addPhone({ s("R58M1"), s("device"), s("Pixel_7"), s("HW1"), {} });
        if (!addr.isNull())
            writeFile(dir + s("/ip_addr_wlan0"), addr);
        if (!route.isNull())
            writeFile(dir + s("/ip_route"), route);
        AdbService adb(test::FakeAdb::executable());

        const std::optional<QString> ip = test::runTask(adb.deviceIp(s("R58M1")));
        QCOMPARE(ip.value_or(QString()), expected);
        const QStringList onPhone { s("-s"), s("R58M1"), s("shell") };
        QList<QStringList> expectedRuns { onPhone
            + adb::withStatusLine({ s("ip"), s("-f"), s("inet"), s("addr"), s("show"), s("wlan0") }) };
        if (routeAsked)
            expectedRuns << onPhone + adb::withStatusLine({ s("ip"), s("route") });
        QCOMPARE(fake.log(), expectedRuns);
    }

    void goWireless()
    {
        test::FakeAdb fake;
        const QString usb = fake.addPhone({ s("R58M1"), s("device"), s("Pixel_7"), s("HW1"), {} });
        writeFile(usb + s("/ip_addr_wlan0"), "    inet 192.0.2.23/24 brd 192.0.2.255 scope global wlan0\n");
        addNetworkPhone(fake, s("192.0.2.23:5555"), s("HW1"));
        AdbService adb(test::FakeAdb::executable());

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(test::runTask(adb.goWireless(s("R58M1"))), s("192.0.2.23:5555"));
        // the phone's adb daemon restarts in between; coarse timers may fire 5% early
        QVERIFY(clock.elapsed() >= 1140);
        const QList<QStringList> log = fake.log();
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[1], (QStringList { s("-s"), s("R58M1"), s("tcpip"), s("5555") }));
        QCOMPARE(log[2], (QStringList { s("connect"), s("192.0.2.23:5555") }));
        const QStringList listed = [&] {
            QStringList serials;
            for (const auto &device : test::runTask(adb.devices()))
                serials << device.serial;
            return serials;
        }();
        QVERIFY(listed.contains(s("192.0.2.23:5555")));
    }

    void goWirelessFailures()
    {
        test::FakeAdb fake;
        fake.addPhone({ s("R58M1"), s("device"), s("Pixel_7"), s("HW1"), {} });
        AdbService adb(test::FakeAdb::executable());
        QCOMPARE(
            errorOf(adb.goWireless(s("R58M1"))), s("AdbException: Could not determine device Wi-Fi IP (is Wi-Fi on?)"));
        QVERIFY(runsOf(fake.log(), s("tcpip")).isEmpty());

        // With an address but tcpip refused: no connect follows.
        fake.clearLog();
        writeFile(fake.home() + s("/phones/R58M1/ip_route"), "192.0.2.0/24 dev wlan0 scope link src 192.0.2.8\n");
        fake.fail(s("tcpip"), 1, s("  error: closed\n"));
        QCOMPARE(errorOf(adb.goWireless(s("R58M1"))), s("AdbException: tcpip failed: error: closed"));
        QVERIFY(runsOf(fake.log(), s("connect")).isEmpty());
    }

    void connect_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("standardOutput");
        QTest::addColumn<QString>("standardError");
        QTest::addColumn<QString>("expected"); // the answer, or the error's text form
        QTest::newRow("\"failed\" in an exit-0 answer")
            << 0 << s("failed to connect to '192.0.2.4:5555': Connection refused\n") << QString()
            << s("AdbException: failed to connect to '192.0.2.4:5555': Connection refused");
        QTest::newRow("\"unable\" in any case") << 0 << s("Unable to connect to 192.0.2.4:5555\n") << QString()
                                                << s("AdbException: Unable to connect to 192.0.2.4:5555");
        QTest::newRow("already connected succeeds")
            << 0 << s("already connected to 192.0.2.4:5555\n") << QString() << s("already connected to 192.0.2.4:5555");
        QTest::newRow("output then error, trimmed")
            << 0 << s(" connected to 192.0.2.4:5555") << s(" (note)\n") << s("connected to 192.0.2.4:5555 (note)");
        QTest::newRow("non-zero exit with an answer")
            << 1 << QString() << s("error: protocol fault\n") << s("AdbException: error: protocol fault");
        QTest::newRow("non-zero exit, silent") << 1 << QString() << QString() << s("AdbException: connect failed");
    }

    void connect()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, standardOutput);
        QFETCH(QString, standardError);
        QFETCH(QString, expected);
        test::FakeAdb fake;
        fake.fail(s("connect"), exitCode, standardError, standardOutput);
        AdbService adb(test::FakeAdb::executable());
        QString got;
        try {
            got = test::runTask(adb.connect(s("192.0.2.4:5555")));
        } catch (const std::exception &e) {
            got = errorText(e);
        }
        QCOMPARE(got, expected);
        QCOMPARE(fake.log(), (QList<QStringList> { { s("connect"), s("192.0.2.4:5555") } }));
    }

    void pair()
    {
        test::FakeAdb fake;
        const QString dir = fake.addPhone({ s("192.0.2.4:5555"), s("device"), s("Pixel_7"), s("HW1"), {} });
        writeFile(dir + s("/pairing"), "192.0.2.4:37001 482913\n");
        AdbService adb(test::FakeAdb::executable());

        QVERIFY(test::runTask(adb.pair(s("192.0.2.4:37001"), s("482913")))
                    .startsWith(s("Successfully paired to 192.0.2.4:37001")));
        QCOMPARE(errorOf(adb.pair(s("192.0.2.4:37001"), s("000000"))),
            s("AdbException: Failed: Wrong password or connection was dropped."));
        // The code goes over as typed, as one argument.
        QCOMPARE(fake.log().last(), (QStringList { s("pair"), s("192.0.2.4:37001"), s("000000") }));
        // Exit 0 is not enough: the answer must say so.
        fake.fail(s("pair"), 0, QString(), s("Enter pairing code: "));
        QCOMPARE(errorOf(adb.pair(s("192.0.2.4:37001"), s("482913"))), s("AdbException: Enter pairing code:"));
        fake.fail(s("pair"), 1, QString());
        QCOMPARE(errorOf(adb.pair(s("192.0.2.4:37001"), s("482913"))), s("AdbException: pair failed"));
        QVERIFY(runsOf(fake.log(), s("connect")).isEmpty());
    }

    void reconnectFindsThePhoneOnTheSubnet()
    {
        QTcpServer right;
        if (!right.listen(QHostAddress(s("127.0.0.7")), 0))
            QSKIP("this system cannot listen on 127.0.0.7");
        const quint16 port = right.serverPort();
        const QString portText = QString::number(port);
        // Something also answers at the last address, which the probe must not try again.
        QTcpServer last;
        QVERIFY(last.listen(QHostAddress(s("127.0.0.5")), port));
        // Addresses where a connection attempt can only time out: tried one after
        // another they would take 20 × 400 ms.
        std::vector<std::unique_ptr<BlackHole>> holes;
        for (int n = 200; n < 220; ++n) {
            holes.push_back(std::make_unique<BlackHole>(s("127.0.0.") + QString::number(n), port));
            QVERIFY(holes.back()->ok());
        }

        test::FakeAdb fake;
        const QString lastAddress = s("127.0.0.5:") + portText;
        const QString newAddress = s("127.0.0.7:") + portText;
        const QString wrongPhone = addNetworkPhone(fake, lastAddress, s("HW-OTHER"));
        const QString rightPhone = addNetworkPhone(fake, newAddress, s("HW-RIGHT"));
        AdbService adb(test::FakeAdb::executable());

        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> found = test::runTask(adb.reconnectByHardwareId(s("HW-RIGHT"), lastAddress));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(found, std::optional<QString>(newAddress));
        QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed) + s(" ms: the probes did not run at once")));

        const QList<QStringList> log = fake.log();
        QCOMPARE(runsOf(log, s("connect")),
            (QList<QStringList> { { s("connect"), lastAddress }, { s("connect"), newAddress } }));
        // The different phone at the last address was not left connected; the found one is.
        QCOMPARE(runsOf(log, s("disconnect")), (QList<QStringList> { { s("disconnect"), lastAddress } }));
        QVERIFY(QFile::exists(wrongPhone + s("/disconnected")));
        QVERIFY(!QFile::exists(rightPhone + s("/disconnected")));
    }

    void reconnectPortFallsBackTo5555()
    {
        QTcpServer phone;
        if (!phone.listen(QHostAddress(s("127.0.0.9")), 5555))
            QSKIP("127.0.0.9:5555 is not free here");
        test::FakeAdb fake;
        addNetworkPhone(fake, s("127.0.0.9:5555"), s("HW-RIGHT"));
        AdbService adb(test::FakeAdb::executable());
        QCOMPARE(test::runTask(adb.reconnectByHardwareId(s("HW-RIGHT"), s("127.0.0.5:adb"))),
            std::optional<QString>(s("127.0.0.9:5555")));
    }

    void reconnectGivesNone_data()
    {
        QTest::addColumn<QString>("hostPort");
        QTest::addColumn<bool>("adbRuns");
        QTest::newRow("no port separator") << s("127.0.0.5") << true;
        QTest::newRow("no dotted host") << s("phone:5555") << true;
        QTest::newRow("adb cannot start") << s("127.0.0.5:PORT") << false;
    }

    void reconnectGivesNone()
    {
        QFETCH(QString, hostPort);
        QFETCH(bool, adbRuns);
        QTcpServer elsewhere;
        if (!elsewhere.listen(QHostAddress(s("127.0.0.7")), 0))
            QSKIP("this system cannot listen on 127.0.0.7");
        hostPort.replace(s("PORT"), QString::number(elsewhere.serverPort()));
        test::FakeAdb fake;
        addNetworkPhone(fake, s("127.0.0.7:") + QString::number(elsewhere.serverPort()), s("HW-RIGHT"));
        QTemporaryDir dir;
        AdbService adb(adbRuns ? test::FakeAdb::executable() : dir.filePath(s("missing-adb")));

        QCOMPARE(test::runTask(adb.reconnectByHardwareId(s("HW-RIGHT"), hostPort)), std::nullopt);
        if (adbRuns)
            QCOMPARE(fake.log(), (QList<QStringList> { { s("connect"), hostPort } }));
    }
};

QTEST_GUILESS_MAIN(AdbWirelessTest)
#include "tst_adb_wireless.moc"
