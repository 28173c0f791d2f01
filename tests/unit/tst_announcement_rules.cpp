/*
 * Hands raw datagrams and a fixed sender address to DiscoveryListener::parseAnnouncement and
 * checks which device, if any, comes back. Qt Test runs parse_data once to fill a table, then
 * parse once for each row, so a new rule usually needs only a new row. A refused datagram gives an
 * empty result; an accepted one gives a name, the sender's address as host and the announced port.
 */
#include "data/wireless/discovery.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tarnwick;

// The rules an announcement must follow, without any socket: runs wherever
// the tests run, whatever loopback addresses the system has.
class AnnouncementRulesTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        // Names and types here must match the QFETCH calls in parse. Rows that expect refusal end
        // in fillers, since parse returns before comparing them.
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        QTest::newRow("name and port") << QByteArray(R"({"magic":"TARNWICK","name":"Pixel","port":7321})") << true
                                       << "Pixel" << 7321;
        QTest::newRow("no name: the sender")
            << QByteArray(R"({"magic":"TARNWICK","port":7400})") << true << "192.168.1.50" << 7400;
        QTest::newRow("null name: the sender")
            << QByteArray(R"({"magic":"TARNWICK","name":null,"port":9000})") << true << "192.168.1.50" << 9000;
        QTest::newRow("empty name: the sender")
            << QByteArray(R"({"magic":"TARNWICK","name":"","port":9000})") << true << "192.168.1.50" << 9000;
        QTest::newRow("blank name: the sender")
            << QByteArray(R"({"magic":"TARNWICK","name":"  ","port":9000})") << true << "192.168.1.50" << 9000;
        QTest::newRow("host key ignored")
            << QByteArray(R"({"magic":"TARNWICK","port":7400,"host":"10.9.9.9"})") << true << "192.168.1.50" << 7400;
        QTest::newRow("lowest port") << QByteArray(R"({"magic":"TARNWICK","port":1})") << true << "192.168.1.50" << 1;
        QTest::newRow("highest port") << QByteArray(R"({"magic":"TARNWICK","port":65535})") << true << "192.168.1.50"
                                      << 65535;
        QTest::newRow("port 0") << QByteArray(R"({"magic":"TARNWICK","port":0})") << false << QString() << 0;
        QTest::newRow("port too high") << QByteArray(R"({"magic":"TARNWICK","port":65536})") << false << QString() << 0;
        QTest::newRow("negative port") << QByteArray(R"({"magic":"TARNWICK","port":-7321})") << false << QString() << 0;
        // The port must be a whole JSON number; neither the string nor 7321.5 is converted or
        // rounded.
        QTest::newRow("port as text") << QByteArray(R"({"magic":"TARNWICK","port":"7321"})") << false << QString() << 0;
        QTest::newRow("fractional port") << QByteArray(R"({"magic":"TARNWICK","port":7321.5})") << false << QString()
                                         << 0;
        QTest::newRow("magic in other case")
            << QByteArray(R"({"magic":"tarnwick","port":7321})") << false << QString() << 0;
        QTest::newRow("no magic") << QByteArray(R"({"port":7321})") << false << QString() << 0;
        QTest::newRow("name not text") << QByteArray(R"({"magic":"TARNWICK","name":5,"port":7321})") << false
                                       << QString() << 0;
        QTest::newRow("array") << QByteArray(R"(["TARNWICK",7321])") << false << QString() << 0;
        QTest::newRow("plain text") << QByteArray("TARNWICK 7321") << false << QString() << 0;
        // Names come from anyone on the network: one line, and only so much of it.
        const auto named = [](const QString &name) {
            // QJsonDocument does the escaping, so control characters in a name still make valid
            // JSON.
            return QJsonDocument(QJsonObject { { "magic", "TARNWICK" }, { "name", name }, { "port", 7321 } })
                .toJson(QJsonDocument::Compact);
        };
        const QString ellipsis(QChar(0x2026));
        // The limit is 64 UTF-16 units including the ellipsis: 65,000 letters become 63 plus the
        // ellipsis, while exactly 64 stay untouched.
        QTest::newRow("65,000-character name")
            << named(QString(65000, QChar('n'))) << true << QString(63, QChar('n')) + ellipsis << 7321;
        QTest::newRow("64-character name kept whole")
            << named(QString(64, QChar('n'))) << true << QString(64, QChar('n')) << 7321;
        const QString emoji = QStringLiteral("\U0001F4F1");
        // Each emoji takes two UTF-16 units. Keeping 63 units would split the 32nd pair, so 31
        // emoji (62 units) stay and the ellipsis makes 63.
        QTest::newRow("long name cut between characters")
            << named(emoji.repeated(40)) << true << emoji.repeated(31) + ellipsis << 7321;
        // Tab and newline get visible arrows, other control characters U+FFFD. The [2J stays, as
        // plain text once its escape character is gone.
        QTest::newRow("control characters shown") << named(QStringLiteral("Pixel\tof\nAnna\x01\x1b[2J")) << true
                                                  << QStringLiteral("Pixel\u2192of\u21b5Anna\ufffd\ufffd[2J") << 7321;
        // The JSON after the first two bytes is well formed, so those bytes alone must cause the
        // refusal.
        QTest::newRow("malformed UTF-8") << QByteArray("\xff\xfe{\"magic\":\"TARNWICK\",\"port\":7321}") << false
                                         << QString() << 0;
    }

    void parse()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, accepted);
        QFETCH(QString, name);
        QFETCH(int, port);
        const auto device = DiscoveryListener::parseAnnouncement(datagram, QStringLiteral("192.168.1.50"));
        // Must precede the dereferences below: QCOMPARE leaves the slot on failure, so an
        // unexpected refusal ends here.
        QCOMPARE(device.has_value(), accepted);
        if (!device)
            return;
        QCOMPARE(device->name, name);
        QCOMPARE(device->host, QStringLiteral("192.168.1.50"));
        QCOMPARE(device->port, port);
        QCOMPARE(device->hostPort(), QStringLiteral("192.168.1.50:%1").arg(port));
    }
};

QTEST_GUILESS_MAIN(AnnouncementRulesTest)
#include "tst_announcement_rules.moc"
