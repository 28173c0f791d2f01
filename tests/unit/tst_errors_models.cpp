#include "core/async/on_worker.h"
#include "core/errors/errors.h"
#include "core/models/file_entry.h"
#include "core/models/remote_device.h"
#include "data/adb/adb_parser.h"
#include "data/wireless/wireless_client.h"
#include "support/test_support.h"

#include <QSet>
#include <QTest>
#include <cerrno>
#include <curl/curl.h>

using namespace tarnwick;

Q_DECLARE_METATYPE(tarnwick::ErrorCode)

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

    void codesFromErrno_data()
    {
        QTest::addColumn<int>("osErrno");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("ENOENT") << ENOENT << ErrorCode::notFound;
        QTest::newRow("ENOTDIR") << ENOTDIR << ErrorCode::notFound;
        QTest::newRow("EEXIST") << EEXIST << ErrorCode::alreadyExists;
        QTest::newRow("ENOTEMPTY") << ENOTEMPTY << ErrorCode::alreadyExists;
        QTest::newRow("EACCES") << EACCES << ErrorCode::notAuthorized;
        QTest::newRow("EPERM") << EPERM << ErrorCode::notAuthorized;
        QTest::newRow("ENOSPC") << ENOSPC << ErrorCode::noSpace;
        QTest::newRow("EDQUOT") << EDQUOT << ErrorCode::noSpace;
        QTest::newRow("ETIMEDOUT") << ETIMEDOUT << ErrorCode::timedOut;
        QTest::newRow("ECONNREFUSED") << ECONNREFUSED << ErrorCode::refused;
        QTest::newRow("ECONNRESET") << ECONNRESET << ErrorCode::connectionLost;
        QTest::newRow("EHOSTUNREACH") << EHOSTUNREACH << ErrorCode::unreachable;
        QTest::newRow("EIO") << EIO << ErrorCode::unknown;
        QTest::newRow("none") << 0 << ErrorCode::unknown;
    }

    // The errno form of a file error names the OS error as before and carries its code.
    void codesFromErrno()
    {
        QFETCH(int, osErrno);
        QFETCH(ErrorCode, code);
        QCOMPARE(errorCodeForErrno(osErrno), code);
        const FileSystemException error(QStringLiteral("Cannot move"), QStringLiteral("/a/b"), osErrno);
        QCOMPARE(error.code(), code);
        QCOMPARE(error.osError(), qt_error_string(osErrno));
    }

    void codesFromAdbWords_data()
    {
        QTest::addColumn<QString>("said");
        QTest::addColumn<ErrorCode>("code");
        const auto row = [](const char *name, const char *said, ErrorCode code) {
            QTest::newRow(name) << QString::fromUtf8(said) << code;
        };
        row("connect refused", "failed to connect to '192.0.2.4:5555': Connection refused", ErrorCode::unreachable);
        row("connect timed out", "failed to connect to 192.0.2.4:5555: Connection timed out", ErrorCode::unreachable);
        row("unable to connect", "unable to connect to 192.0.2.4:5555", ErrorCode::unreachable);
        row("adb's words are matched as adb spells them", "CONNECTION TIMED OUT", ErrorCode::unknown);
        row("no file", "ls: /sdcard/Gone: No such file or directory", ErrorCode::notFound);
        row("no permission", "mkdir: '/system/x': Permission denied", ErrorCode::notAuthorized);
        row("not permitted", "rm: /data/x: Operation not permitted", ErrorCode::notAuthorized);
        row("phone not allowed yet", "error: device unauthorized.", ErrorCode::notAuthorized);
        row("file exists", "mkdir: '/sdcard/a': File exists", ErrorCode::alreadyExists);
        row("target taken", "Target already exists: /sdcard/b.jpg", ErrorCode::alreadyExists);
        row("full", "write failed: No space left on device", ErrorCode::noSpace);
        row("other words", "error: closed", ErrorCode::unknown);
        row("nothing said", "", ErrorCode::unknown);
    }

    void codesFromAdbWords()
    {
        QFETCH(QString, said);
        QFETCH(ErrorCode, code);
        QCOMPARE(adb::errorCodeForAdbText(said), code);
    }

    void codesFromCurlAndHttp_data()
    {
        QTest::addColumn<bool>("http");
        QTest::addColumn<int>("value");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("no such host") << false << int(CURLE_COULDNT_RESOLVE_HOST) << ErrorCode::unreachable;
        QTest::newRow("refused") << false << int(CURLE_COULDNT_CONNECT) << ErrorCode::refused;
        QTest::newRow("reset while reading") << false << int(CURLE_RECV_ERROR) << ErrorCode::connectionLost;
        QTest::newRow("closed mid-answer") << false << int(CURLE_PARTIAL_FILE) << ErrorCode::connectionLost;
        QTest::newRow("curl time-out") << false << int(CURLE_OPERATION_TIMEDOUT) << ErrorCode::timedOut;
        QTest::newRow("aborted") << false << int(CURLE_ABORTED_BY_CALLBACK) << ErrorCode::cancelled;
        QTest::newRow("other curl failure") << false << int(CURLE_SSL_CONNECT_ERROR) << ErrorCode::unknown;
        QTest::newRow("401") << true << 401 << ErrorCode::notAuthorized;
        QTest::newRow("403") << true << 403 << ErrorCode::notAuthorized;
        QTest::newRow("404") << true << 404 << ErrorCode::notFound;
        QTest::newRow("409") << true << 409 << ErrorCode::alreadyExists;
        QTest::newRow("507") << true << 507 << ErrorCode::noSpace;
        QTest::newRow("500") << true << 500 << ErrorCode::unknown;
    }

    void codesFromCurlAndHttp()
    {
        QFETCH(bool, http);
        QFETCH(int, value);
        QFETCH(ErrorCode, code);
        QCOMPARE(http ? errorCodeForHttpStatus(value) : errorCodeForCurl(value), code);
    }

    // A network failure raised without a code takes the one its kind implies.
    void networkKindsGiveCodes()
    {
        using Kind = NetworkException::Kind;
        QCOMPARE(NetworkException(Kind::socket, QStringLiteral("x")).code(), ErrorCode::connectionLost);
        QCOMPARE(NetworkException(Kind::protocol, QStringLiteral("x")).code(), ErrorCode::connectionLost);
        QCOMPARE(NetworkException(Kind::timedOut, QStringLiteral("x")).code(), ErrorCode::timedOut);
        QCOMPARE(NetworkException(Kind::other, QStringLiteral("x")).code(), ErrorCode::unknown);
        QCOMPARE(NetworkException(Kind::socket, QStringLiteral("x"), ErrorCode::refused).code(), ErrorCode::refused);
    }

    // Thrown on a worker and awaited through a coroutine, an error keeps its
    // type, code and fields.
    void codeSurvivesWorkerAndCoroutine()
    {
        const auto hop = []() -> QCoro::Task<void> {
            co_await onWorker(
                [] { throw FileSystemException(QStringLiteral("Cannot open"), QStringLiteral("/p"), ENOSPC); });
        };
        std::exception_ptr caught;
        try {
            test::runTask(hop());
        } catch (const FileSystemException &error) {
            QCOMPARE(error.code(), ErrorCode::noSpace);
            QCOMPARE(error.path(), QStringLiteral("/p"));
            caught = std::current_exception();
        }
        QVERIFY(caught);
        QCOMPARE(errorCode(caught), ErrorCode::noSpace);
        QCOMPARE(errorCode(std::make_exception_ptr(std::runtime_error("plain"))), ErrorCode::unknown);
        QCOMPARE(errorCode(std::exception_ptr()), ErrorCode::unknown);
    }

    void textWithoutKind()
    {
        QCOMPARE(errorText(AdbException(QStringLiteral("boom")), ErrorTextForm::messageOnly), QStringLiteral("boom"));
        QCOMPARE(errorText(std::runtime_error("plain"), ErrorTextForm::messageOnly), QStringLiteral("plain"));
        const FileSystemException fs(QStringLiteral("Cannot move"), QStringLiteral("/a/b"), QStringLiteral("gone"));
        QCOMPARE(
            errorText(fs, ErrorTextForm::messageOnly), QStringLiteral("Cannot move, path = '/a/b' (OS Error: gone)"));
        QCOMPARE(errorText(fs), QStringLiteral("FileSystemException: ") + errorText(fs, ErrorTextForm::messageOnly));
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
