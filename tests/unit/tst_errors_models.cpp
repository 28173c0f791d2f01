#include "core/errors/errors.h"
#include "core/models/file_entry.h"
#include "core/models/remote_device.h"
#include "support/test_support.h"

#include <QSet>
#include <QTest>

using namespace tarnwick;

class ErrorsModelsTest : public QObject {
    Q_OBJECT
private slots:
    void textForms()
    {
        QCOMPARE(errorText(AdbException(QStringLiteral("boom"))), QStringLiteral("AdbException: boom"));
        QCOMPARE(errorText(AppException(QStringLiteral("boom"))), QStringLiteral("Exception: boom"));
        QCOMPARE(errorText(AdbNotFoundException()),
            QStringLiteral("AdbException: ADB not found. Open Settings → Download Platform Tools, or connect "
                           "a device with USB debugging enabled."));
        const QString fs = errorText(FileSystemException(
            QStringLiteral("Cannot move"), QStringLiteral("/a/b"), QStringLiteral("No such file or directory")));
        QVERIFY(fs.contains(QStringLiteral("Cannot move")));
        QVERIFY(fs.contains(QStringLiteral("/a/b")));
        QVERIFY(fs.contains(QStringLiteral("No such file or directory")));
        QCOMPARE(errorText(std::runtime_error("plain")), QStringLiteral("Exception: plain"));

        // Anything that handles AdbException also handles the not-found case.
        bool caught = false;
        try {
            throw AdbNotFoundException();
        } catch (const AdbException &) {
            caught = true;
        }
        QVERIFY(caught);
    }

    void remoteDeviceEqualityIgnoresAppInstalled()
    {
        RemoteDevice a { QStringLiteral("adb:X1"), QStringLiteral("Pixel · USB"), RemoteKind::adb, true,
            QStringLiteral("X1"), false };
        RemoteDevice b = a;
        b.appInstalled = true;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(QSet<RemoteDevice>({ a, b }).size(), 1);

        const auto differs = [&](auto change) {
            RemoteDevice c = a;
            change(c);
            return !(c == a);
        };
        QVERIFY(differs([](RemoteDevice &d) { d.id = QStringLiteral("adb:X2"); }));
        QVERIFY(differs([](RemoteDevice &d) { d.label = QStringLiteral("Other · USB"); }));
        QVERIFY(differs([](RemoteDevice &d) { d.kind = RemoteKind::wifi; }));
        QVERIFY(differs([](RemoteDevice &d) { d.authorized = false; }));
        QVERIFY(differs([](RemoteDevice &d) { d.serial.reset(); }));
    }

    void overWifiAndShortName()
    {
        RemoteDevice usb { QStringLiteral("adb:X1"), QStringLiteral("Pixel 7 · USB (+Wi-Fi)"), RemoteKind::adb, true,
            QStringLiteral("X1"), false };
        QVERIFY(!usb.overWifi());
        QCOMPARE(usb.shortName(), QStringLiteral("Pixel 7"));
        RemoteDevice network = usb;
        network.serial = QStringLiteral("192.0.2.4:5555");
        QVERIFY(network.overWifi());
        RemoteDevice companion { QStringLiteral("wifi:h"), QStringLiteral("Phone · Wi-Fi (h)"), RemoteKind::wifi, true,
            std::nullopt, true };
        QVERIFY(companion.overWifi());
    }

    void wifiSerials_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("wifi");
        QTest::newRow("USB serial") << QStringLiteral("28291FDH2001AB") << false;
        QTest::newRow("emulator") << QStringLiteral("emulator-5554") << false;
        QTest::newRow("address and port") << QStringLiteral("192.0.2.4:5555") << true;
        QTest::newRow("IPv6 address") << QStringLiteral("[fe80::1]:5555") << true;
        QTest::newRow("mDNS TLS connect") << QStringLiteral("adb-28291FDH2001AB-Ab12Cd._adb-tls-connect._tcp") << true;
        QTest::newRow("mDNS, fully qualified")
            << QStringLiteral("adb-28291FDH2001AB-Ab12Cd._adb-tls-connect._tcp.") << true;
        QTest::newRow("mDNS legacy") << QStringLiteral("adb-28291FDH2001AB-Ab12Cd._adb._tcp") << true;
        QTest::newRow("pairing service is not a connection")
            << QStringLiteral("adb-28291FDH2001AB-Ab12Cd._adb-tls-pairing._tcp") << false;
        QTest::newRow("service words inside a USB serial") << QStringLiteral("x._adb-tls-connect._tcpX") << false;
        QTest::newRow("empty") << QString() << false;
    }

    // One rule for the device list, the devices page and the make-wireless offer.
    void wifiSerials()
    {
        QFETCH(QString, serial);
        QFETCH(bool, wifi);
        QCOMPARE(isWifiSerial(serial), wifi);
        const RemoteDevice device { QStringLiteral("adb:") + serial, QStringLiteral("P · USB"), RemoteKind::adb, true,
            serial, false };
        QCOMPARE(device.overWifi(), wifi);
    }

    void fileLocationNames()
    {
        QCOMPARE(fileLocationName(FileLocation::device), QStringLiteral("device"));
        QVERIFY(fileLocationFromString(QStringLiteral("computer")) == FileLocation::computer);
        QVERIFY(!fileLocationFromString(QStringLiteral("Device")));
    }
};

QTEST_GUILESS_MAIN(ErrorsModelsTest)
#include "tst_errors_models.moc"
