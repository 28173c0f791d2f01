#include "core/models/remote_device.h"
#include "data/adb/process_runner.h"
#include "data/adb/wireless_parser.h"
#include "features/wireless/qr_code.h"
#include "features/wireless/wireless_adb_controller.h"
#include "support/test_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::adb;

Q_DECLARE_METATYPE(tarnwick::adb::MdnsSupport)

namespace {

QString fixture(const char *name)
{
    QFile file(QStringLiteral(TARNWICK_TEST_DATA "/adb/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return QString::fromUtf8(file.readAll());
}

} // namespace

class WirelessPairingRulesTest : public QObject {
    Q_OBJECT
private slots:
    void mdnsServicesFromCapturedOutput()
    {
        const QList<MdnsService> services = parseMdnsServices(fixture("mdns_services.txt"));
        const QList<MdnsService> expected {
            { QStringLiteral("adb-R58M1234-x7Tq2a"), QStringLiteral("_adb-tls-connect._tcp"),
                QStringLiteral("192.168.1.23:41235") },
            { QStringLiteral("tarnwick-k3Jp9QmW2z"), QStringLiteral("_adb-tls-pairing._tcp"),
                QStringLiteral("192.168.1.23:37019") },
            // the fully qualified form loses its root dot
            { QStringLiteral("adb-0A1B2C3D"), QStringLiteral("_adb._tcp"), QStringLiteral("192.168.1.40:5555") },
        };
        QCOMPARE(services, expected);
        QCOMPARE(services.first().host(), QStringLiteral("192.168.1.23"));
    }

    void mdnsServicesSkipOtherLines()
    {
        const QString output = QStringLiteral("List of discovered mdns services\r\n"
                                              "\r\n"
                                              "adb-A\t_adb-tls-connect._tcp\r\n" // no address
                                              "\t_adb-tls-connect._tcp\t10.0.0.2:4000\r\n" // no instance
                                              "adb-B\tnot-a-type\t10.0.0.3:4000\r\n"
                                              "adb-C\t_adb-tls-connect._tcp\t10.0.0.4\r\n" // no port
                                              "adb-D\t_adb-tls-connect._tcp..\t10.0.0.6:4000\r\n" // found by fuzzing
                                              "Phone of Ann\t_adb-tls-pairing._tcp\t10.0.0.5:37001\r\n");
        QCOMPARE(parseMdnsServices(output),
            (QList<MdnsService> { { QStringLiteral("Phone of Ann"), QStringLiteral("_adb-tls-pairing._tcp"),
                QStringLiteral("10.0.0.5:37001") } }));
        QVERIFY(parseMdnsServices(QStringLiteral("List of discovered mdns services\n")).isEmpty());
    }

    void mdnsCheck_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<MdnsSupport>("support");
        QTest::newRow("openscreen backend")
            << 0 << QStringLiteral("mdns daemon version [Openscreen discovery 0.0.0]") << MdnsSupport::available;
        QTest::newRow("bonjour backend") << 0 << QStringLiteral("mdns daemon version [10.1.1]")
                                         << MdnsSupport::available;
        QTest::newRow("backend not running")
            << 0 << QStringLiteral("ERROR: mdns daemon unavailable") << MdnsSupport::unavailable;
        QTest::newRow("client predating mdns")
            << 1 << QStringLiteral("adb: unknown command mdns") << MdnsSupport::missing;
        QTest::newRow("usage instead of an answer")
            << 1 << QStringLiteral("adb: usage: adb mdns check | services") << MdnsSupport::missing;
        QTest::newRow("version text, failed exit")
            << 1 << QStringLiteral("mdns daemon version [x]") << MdnsSupport::unavailable;
    }

    void mdnsCheck()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, answer);
        QFETCH(MdnsSupport, support);
        QCOMPARE(classifyMdnsCheck(exitCode, answer), support);
    }

    void pairingCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("six digits") << QStringLiteral("482913") << true;
        QTest::newRow("leading zeros") << QStringLiteral("000123") << true;
        QTest::newRow("five digits") << QStringLiteral("48291") << false;
        QTest::newRow("seven digits") << QStringLiteral("4829130") << false;
        QTest::newRow("inner blank") << QStringLiteral("482 913") << false;
        QTest::newRow("letters") << QStringLiteral("48291a") << false;
        QTest::newRow("other digits") << QStringLiteral("٤٨٢٩١٣") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void pairingCode()
    {
        QFETCH(QString, code);
        QFETCH(bool, accepted);
        QCOMPARE(WirelessAdbController::isPairingCode(code), accepted);
    }

    void usbDevice_data()
    {
        QTest::addColumn<std::optional<RemoteDevice>>("device");
        QTest::addColumn<bool>("usb");
        const auto device = [](RemoteKind kind, std::optional<QString> serial) {
            return std::optional<RemoteDevice>(
                RemoteDevice { QStringLiteral("adb:H"), QStringLiteral("Pixel · USB"), kind, true, serial, false });
        };
        QTest::newRow("usb serial") << device(RemoteKind::adb, QStringLiteral("R58M1")) << true;
        QTest::newRow("network serial") << device(RemoteKind::adb, QStringLiteral("192.0.2.4:5555")) << false;
        QTest::newRow("companion entry") << device(RemoteKind::wifi, std::nullopt) << false;
        QTest::newRow("nothing selected") << std::optional<RemoteDevice>() << false;
    }

    void usbDevice()
    {
        QFETCH(std::optional<RemoteDevice>, device);
        QFETCH(bool, usb);
        QCOMPARE(WirelessAdbController::isUsbDevice(device), usb);
    }

    void qrCodeDecodesToThePayload()
    {
        const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        if (zbarimg.isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");
        const QString payload = WirelessAdbController::qrPayloadFor(
            QStringLiteral("tarnwick-k3Jp9QmW2z"), QStringLiteral("Xq7pR2mYt9Ls"));
        QCOMPARE(payload, QStringLiteral("WIFI:T:ADB;S:tarnwick-k3Jp9QmW2z;P:Xq7pR2mYt9Ls;;"));
        const QrMatrix matrix = QrMatrix::encode(payload);
        QVERIFY(!matrix.isEmpty());
        QCOMPARE(matrix.dark.size(), qsizetype(matrix.size) * matrix.size);

        // Drawn as the dark screen draws it: dark modules on a light grey tile.
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("qr.png"));
        QVERIFY(renderQr(matrix, 6, QColor(0x2f, 0x31, 0x33), QColor(0xe2, 0xe2, 0xe5)).save(png));
        const ProcessResult decoded
            = test::runTask(runProcess(zbarimg, { QStringLiteral("--quiet"), QStringLiteral("--raw"), png }));
        QCOMPARE(decoded.exitCode, 0);
        QCOMPARE(decoded.standardOutput.trimmed(), payload);
    }

    void qrModulesAreWholePixels()
    {
        const QrMatrix matrix = QrMatrix::encode(QStringLiteral("WIFI:T:ADB;S:a;P:b;;"));
        const QImage image = renderQr(matrix, 3);
        QCOMPARE(image.width(), (matrix.size + 2 * kQrQuietZone) * 3);
        // Every pixel is one of the two colours: no blended module edges.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y) & 0xffffff;
                QVERIFY2(pixel == 0 || pixel == 0xffffff, qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
            }
        }
        // The finder pattern's corner module sits just inside the quiet zone.
        QCOMPARE(image.pixel(kQrQuietZone * 3, kQrQuietZone * 3) & 0xffffff, 0u);
        QCOMPARE(image.pixel(kQrQuietZone * 3 - 1, kQrQuietZone * 3) & 0xffffff, 0xffffffu);
    }
};

QTEST_GUILESS_MAIN(WirelessPairingRulesTest)
#include "tst_wireless_pairing_rules.moc"
