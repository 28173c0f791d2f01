#include "companion_fixture.h"
#include "core/state/container.h"
#include "data/remote/staging_records.h"
#include "data/remote/wifi_source.h"
#include "features/wireless_client/wireless_providers.h"
#include "support/test_support.h"

#include <QStandardPaths>
#include <QTest>
#include <QUdpSocket>

Q_DECLARE_METATYPE(std::exception_ptr)

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPin = QStringLiteral("s3cr3t-pin");
const QString kStart = QStringLiteral("/storage/emulated/0");

// Every status line the controller shows, in order, without repeats.
class StatusLog {
public:
    explicit StatusLog(WirelessConnectionController &controller)
    {
        QObject::connect(&controller, &WirelessConnectionController::changed, &m_context, [this, &controller] {
            ++m_changes;
            const QString status = controller.value().status.value_or(QStringLiteral("(none)"));
            if (m_lines.isEmpty() || m_lines.last() != status)
                m_lines.append(status);
        });
    }
    QStringList lines() const { return m_lines; }
    int changes() const { return m_changes; }

private:
    QObject m_context;
    QStringList m_lines;
    int m_changes = 0;
};

QStringList g_messages;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

} // namespace

class WirelessConnectionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<CompanionServer> m_server;
    std::unique_ptr<state::Container> m_container;
    WirelessConnectionController *m_controller = nullptr;

    WirelessConnectionController &controller() { return *m_controller; }
    const WirelessState &state() { return m_controller->value(); }
    QString status() { return state().status.value_or(QStringLiteral("(none)")); }
    QString address(const CompanionServer &server) const { return QStringLiteral("127.0.0.1:%1").arg(server.port()); }

    void connectToServer()
    {
        runTask(controller().connect(address(*m_server), kPin));
        QVERIFY(state().connected);
    }

    bool waitUntilIdle()
    {
        return spinUntil([this] { return !state().busy; }, 5000);
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        m_home = std::make_unique<TempHome>();
        m_server = std::make_unique<CompanionServer>(kPin);
        for (int i = 0; i < 10; ++i)
            m_server->writePhoneFile(kStart + QStringLiteral("/file%1.txt").arg(i), "content");
        m_server->writePhoneFile(kStart + "/DCIM/a.jpg", "jpeg bytes");
        m_server->writePhoneFile(kStart + "/DCIM/Sub/b.jpg", "more");
        QDir().mkpath(m_server->local(kStart + "/Music"));
        QVERIFY(m_server->start());
        m_container = std::make_unique<state::Container>();
        m_controller = &m_container->get<WirelessConnectionController>();
    }

    void cleanup()
    {
        m_container.reset();
        m_server.reset();
        m_home.reset();
    }

    void connectShowsItsStepsAndKeepsWhatWasTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("spaces around") << "  127.0.0.1:%1  ";
        QTest::newRow("scheme given") << "http://127.0.0.1:%1";
    }

    void connectShowsItsStepsAndKeepsWhatWasTyped()
    {
        QFETCH(QString, typed);
        const QString host = typed.arg(m_server->port());
        StatusLog log(controller());
        g_messages.clear();
        QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        runTask(controller().connect(host, QLatin1Char(' ') + kPin + QLatin1Char('\t')));
        qInstallMessageHandler(previous);

        QCOMPARE(
            log.lines(), (QStringList { "Connecting…", "Loading /storage/emulated/0…", "Connected · 12 item(s)" }));
        QCOMPARE(state().host, host);
        QCOMPARE(state().pin, QLatin1Char(' ') + kPin + QLatin1Char('\t'));
        QVERIFY(state().connected);
        QVERIFY(!state().busy);
        QCOMPARE(state().path, kStart);
        QCOMPARE(state().entries.size(), 12);
        QCOMPARE(controller().client()->baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()));
        // The PIN goes out trimmed, and nowhere else.
        QCOMPARE(CompanionServer::headerValues(m_server->requests().value(0), "x-pin"), QStringList { kPin });
        QVERIFY2(g_messages.filter(kPin).isEmpty(), qPrintable(g_messages.join('\n')));
    }

    void connectThatFailsLeavesThePreviousClient()
    {
        StatusLog idle(controller());
        runTask(controller().connect(QStringLiteral(" \t "), kPin));
        QCOMPARE(idle.changes(), 0);

        connectToServer();
        const std::shared_ptr<WirelessClient> first = controller().client();
        StatusLog log(controller());
        runTask(controller().connect(address(*m_server), QStringLiteral("wrong")));
        QCOMPARE(log.lines(), (QStringList { "Connecting…", WirelessConnectionController::kCouldNotConnect }));
        QVERIFY(!state().connected);
        QVERIFY(!state().busy);
        QCOMPARE(controller().client(), first);

        runTask(controller().connect(QStringLiteral("127.0.0.1:%1").arg(unusedPort()), kPin));
        QCOMPARE(status(), WirelessConnectionController::kCouldNotConnect);
    }

    void browsingStopsAtStorage()
    {
        connectToServer();
        const auto entryNamed = [this](const QString &name) {
            for (const FileEntry &entry : state().entries) {
                if (entry.name == name)
                    return entry;
            }
            return FileEntry {};
        };
        StatusLog unchanged(controller());
        controller().open(entryNamed("file1.txt"));
        QCOMPARE(unchanged.changes(), 0);

        controller().open(entryNamed("DCIM"));
        QVERIFY(waitUntilIdle());
        QCOMPARE(state().path, kStart + "/DCIM");
        QCOMPARE(status(), QStringLiteral("Connected · 2 item(s)"));

        const QStringList expected { kStart, "/storage/emulated", "/storage" };
        for (const QString &path : expected) {
            controller().up();
            QVERIFY(waitUntilIdle());
            QCOMPARE(state().path, path);
        }
        StatusLog top(controller());
        controller().up();
        QCOMPARE(top.changes(), 0);
        QCOMPARE(state().path, QStringLiteral("/storage"));
    }

    // Two heartbeats in a row without an answer: a refused one, or one still
    // unanswered at the next beat (a phone that froze with the connection open).
    void silentServerIsNoticedWithinTwoHeartbeats_data()
    {
        QTest::addColumn<bool>("frozen");
        QTest::newRow("stopped") << false;
        QTest::newRow("frozen") << true;
    }

    void silentServerIsNoticedWithinTwoHeartbeats()
    {
        QFETCH(bool, frozen);
        connectToServer();
        m_server->clearLog();
        if (frozen)
            m_server->setSwitch("freeze", "1");
        else
            m_server->stop();
        const auto pings = [this] {
            const QList<QJsonObject> requests = m_server->requests();
            return std::count_if(requests.begin(), requests.end(),
                [](const QJsonObject &r) { return r.value("path").toString() == "/ping"; });
        };
        // A beat, then one more for the ping to be missed, and a last for a
        // miss that the time-out rather than the beat reported.
        const int beats = WirelessConnectionController::kMissesForLost + 2;
        QVERIFY(spinUntil([this] { return status() == WirelessConnectionController::kConnectionLost; },
            beats * WirelessConnectionController::kHeartbeatMs + 1000));
        if (frozen)
            QVERIFY2(pings() <= WirelessConnectionController::kMissesForLost, "pings must not pile up");
        QVERIFY(!state().connected);
        QVERIFY(!state().busy);
        QVERIFY(state().entries.isEmpty());
        QCOMPARE(state().path, kStart);
        QCOMPARE(state().host, address(*m_server));
        QCOMPARE(state().pin, kPin);
        QVERIFY(!controller().client());
    }

    // A late answer of an earlier connect never overrides what came after it.
    void overlappingConnects_data()
    {
        QTest::addColumn<bool>("thenDisconnect");
        QTest::newRow("newer connect") << false;
        QTest::newRow("disconnect meanwhile") << true;
    }

    void overlappingConnects()
    {
        QFETCH(bool, thenDisconnect);
        m_server->setSwitch("delay-ping", "1500");
        CompanionServer other(kPin);
        QVERIFY(other.start());
        auto slow = controller().connect(address(*m_server), kPin);
        spinFor(100);
        if (thenDisconnect)
            controller().disconnect();
        else
            runTask(controller().connect(address(other), kPin));
        runTask(std::move(slow), 5000);
        spinFor(300);
        if (thenDisconnect) {
            QVERIFY(!state().connected);
            QVERIFY(!controller().client());
            QCOMPARE(status(), QStringLiteral("(none)"));
        } else {
            QVERIFY(state().connected);
            QCOMPARE(state().host, address(other));
            QCOMPARE(controller().client()->baseUrl(), QStringLiteral("http://") + address(other));
            QCOMPARE(status(), QStringLiteral("Connected · 0 item(s)"));
        }
        QVERIFY(!state().busy);
    }

    void addressCompletion_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("baseUrl");
        QTest::newRow("address and port") << " 192.168.1.50:7321 "
                                          << "http://192.168.1.50:7321";
        QTest::newRow("http") << "http://192.168.1.50:7321"
                              << "http://192.168.1.50:7321";
        QTest::newRow("https") << "https://phone.lan:8443"
                               << "https://phone.lan:8443";
        QTest::newRow("scheme in capitals") << "HTTP://phone.lan:7321"
                                            << "HTTP://phone.lan:7321";
        QTest::newRow("mixed case https") << "Https://phone.lan"
                                          << "Https://phone.lan";
        QTest::newRow("host that starts with http") << "httpd.lan:7321"
                                                    << "http://httpd.lan:7321";
        QTest::newRow("http without slashes") << "http:7321"
                                              << "http://http:7321";
    }

    void addressCompletion()
    {
        QFETCH(QString, typed);
        QFETCH(QString, baseUrl);
        QCOMPARE(WirelessConnectionController::baseUrlFor(typed), baseUrl);
    }

    // Find while connected fills the field only: the live connection keeps its address.
    void setHostWaitsForConnect()
    {
        controller().setHost(QStringLiteral("10.0.0.9:7321"));
        QCOMPARE(state().host, QStringLiteral("10.0.0.9:7321"));
        connectToServer();
        controller().setHost(QStringLiteral("10.0.0.7:7321"));
        QCOMPARE(state().host, address(*m_server));
    }

    // Folders first, then names; the phone trash folder is never shown.
    void listingOrder()
    {
        QDir().mkpath(m_server->local(kStart + "/.AndroidTarnwickTrash/old"));
        QDir().mkpath(m_server->local(kStart + "/alpha"));
        m_server->writePhoneFile(kStart + "/Zeta.txt", "z");
        m_server->writePhoneFile(kStart + "/a.txt", "a");
        connectToServer();
        QStringList names;
        for (const FileEntry &entry : state().entries)
            names.append(entry.name);
        QCOMPARE(names.mid(0, 4), (QStringList { "alpha", "DCIM", "Music", "a.txt" }));
        QCOMPARE(names.last(), QStringLiteral("Zeta.txt"));
        QVERIFY(!names.contains(".AndroidTarnwickTrash"));
    }

    // A heartbeat ping still under way when the user disconnects or connects
    // elsewhere ends with "false" (its client is closed); that must not touch
    // what came after.
    void lateHeartbeatResultIsIgnored_data()
    {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("reconnected elsewhere") << true;
        QTest::newRow("disconnected") << false;
    }

    void lateHeartbeatResultIsIgnored()
    {
        QFETCH(bool, reconnect);
        connectToServer();
        m_server->setSwitch("delay-ping", "60000");
        const auto pings = [this] {
            const QList<QJsonObject> requests = m_server->requests();
            return std::count_if(requests.begin(), requests.end(),
                [](const QJsonObject &r) { return r.value("path").toString() == "/ping"; });
        };
        QVERIFY(spinUntil([&] { return pings() == 2; }, WirelessConnectionController::kHeartbeatMs + 2000));

        CompanionServer other(kPin);
        QVERIFY(other.start());
        if (reconnect)
            runTask(controller().connect(address(other), kPin));
        else
            controller().disconnect();
        spinFor(500);

        if (reconnect) {
            QVERIFY(state().connected);
            QCOMPARE(controller().client()->baseUrl(), QStringLiteral("http://") + address(other));
            QCOMPARE(status(), QStringLiteral("Connected · 0 item(s)"));
        } else {
            QVERIFY(!state().connected);
            QCOMPARE(status(), QStringLiteral("(none)"));
        }
    }

    void downloadsGoToTheDownloadsFolder()
    {
        connectToServer();
        const QString downloads = m_home->path() + "/Downloads";
        StatusLog log(controller());
        runTask(
            controller().download(FileEntry { kStart + "/DCIM/a.jpg", "a.jpg", false, FileLocation::device, 10, {} }));
        QCOMPARE(log.lines(), (QStringList { "Downloading a.jpg…", "Saved to " + downloads + "/a.jpg" }));
        QVERIFY(!state().busy);
        QFile file(downloads + "/a.jpg");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("jpeg bytes"));

        runTask(controller().download(FileEntry { kStart + "/DCIM", "DCIM", true, FileLocation::device, -1, {} }));
        QCOMPARE(status(), "Saved folder DCIM to " + downloads);
        QVERIFY(QFileInfo(downloads + "/DCIM/Sub/b.jpg").isFile());
        QVERIFY(!state().busy);

        // Taken names are kept; the new copies are numbered.
        runTask(
            controller().download(FileEntry { kStart + "/DCIM/a.jpg", "a.jpg", false, FileLocation::device, 10, {} }));
        QCOMPARE(status(), "Saved to " + downloads + "/a (1).jpg");
        runTask(controller().download(FileEntry { kStart + "/DCIM", "DCIM", true, FileLocation::device, -1, {} }));
        QCOMPARE(status(), "Saved folder DCIM (1) to " + downloads);
        QVERIFY(QFileInfo(downloads + "/DCIM (1)/Sub/b.jpg").isFile());
        QCOMPARE(QDir(downloads + "/DCIM").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
    }

    // The screen's bar follows the bytes of a download and an upload, then goes.
    void progressIsShown()
    {
        QByteArray big(6 << 20, 'x');
        m_server->writePhoneFile(kStart + "/big.bin", big);
        connectToServer();
        QList<double> seen;
        QObject context;
        QObject::connect(&controller(), &WirelessConnectionController::changed, &context, [this, &seen] {
            if (state().progress >= 0)
                seen.append(state().progress);
        });
        runTask(controller().download(
            FileEntry { kStart + "/big.bin", "big.bin", false, FileLocation::device, big.size(), {} }));
        QVERIFY(!seen.isEmpty());
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QCOMPARE(seen.last(), 1.0);
        QCOMPARE(state().progress, -1.0);

        seen.clear();
        runTask(controller().upload(m_home->path() + "/Downloads/big.bin", "big.bin"));
        QVERIFY(!seen.isEmpty());
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QCOMPARE(seen.last(), 1.0);
        QCOMPARE(state().progress, -1.0);
    }

    void uploadThenReload()
    {
        connectToServer();
        const QString local = m_home->path() + "/clip.bin";
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("clip");
        file.close();
        StatusLog log(controller());
        runTask(controller().upload(local, QStringLiteral("clip.bin")));
        QCOMPARE(log.lines(),
            (QStringList { "Uploading clip.bin…", "Uploaded clip.bin to /storage/emulated/0",
                "Loading /storage/emulated/0…", "Connected · 13 item(s)" }));
        QVERIFY(QFileInfo(m_server->local(kStart + "/clip.bin")).isFile());
    }

    // Failures that are not a lost connection show their text and keep the link.
    void otherFailuresKeepTheConnection_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("expected");
        QTest::newRow("load") << "list"
                              << "Exception: list failed: HTTP 500";
        QTest::newRow("download") << "download"
                                  << "Exception: download failed: HTTP 500";
        QTest::newRow("folder download") << "zip"
                                         << "Exception: folder download failed: HTTP 500";
        QTest::newRow("upload") << "upload"
                                << "Exception: upload failed: HTTP 500";
    }

    void otherFailuresKeepTheConnection()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, expected);
        connectToServer();
        m_server->setSwitch("status-" + endpoint, "500");
        const QString local = m_home->path() + "/u.txt";
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        if (endpoint == "list")
            runTask(controller().load());
        else if (endpoint == "download")
            runTask(controller().download(
                FileEntry { kStart + "/file1.txt", "file1.txt", false, FileLocation::device, 7, {} }));
        else if (endpoint == "zip")
            runTask(controller().download(FileEntry { kStart + "/DCIM", "DCIM", true, FileLocation::device, -1, {} }));
        else
            runTask(controller().upload(local, "u.txt"));
        QCOMPARE(status(), expected);
        QVERIFY(state().connected);
        QVERIFY(!state().busy);
        QVERIFY(controller().client());
    }

    // Lost is decided by the failure's code, whatever its words; a failure
    // told again with more words stays what it was.
    void whichFailuresMeanALostPhone_data()
    {
        using Kind = NetworkException::Kind;
        const auto error = [](auto exception) { return std::make_exception_ptr(exception); };
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<bool>("lost");
        QTest::newRow("refused") << error(NetworkException(Kind::socket, "Couldn't connect", ErrorCode::refused))
                                 << true;
        QTest::newRow("closed mid-answer") << error(NetworkException(Kind::protocol, "Connection closed")) << true;
        QTest::newRow("lost, told again")
            << error(AppException("a.txt was not replaced (reset); kept", ErrorCode::connectionLost)) << true;
        QTest::newRow("timed out") << error(NetworkException(Kind::timedOut, "Timed out")) << false;
        QTest::newRow("client closed") << error(NetworkException(Kind::other, "Operation canceled: client closed"))
                                       << false;
        QTest::newRow("cancelled") << error(CancelledException()) << false;
        QTest::newRow("words alone") << error(AppException("Connection refused")) << false;
        QTest::newRow("HTTP status") << error(AppException("list failed: HTTP 404", errorCodeForHttpStatus(404)))
                                     << false;
        QTest::newRow("none") << std::exception_ptr() << false;
    }

    void whichFailuresMeanALostPhone()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(bool, lost);
        QCOMPARE(WirelessConnectionController::isConnectionLost(failure), lost);
    }

    // A phone that is slow with one request but answers the heartbeat is
    // still connected: a folder it packs for longer than the stall limit
    // arrives, and a download that stops moving says it timed out.
    void aBusyPhoneIsNotCalledLost_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("expected"); // the status begins with it
        QTest::newRow("folder packed slowly") << "delay-zip=5000" << true << "Saved folder DCIM to ";
        QTest::newRow("download stops mid-way")
            << "stall-download=3" << false << "Exception: Timed out: the phone sent nothing for ";
    }

    void aBusyPhoneIsNotCalledLost()
    {
        QFETCH(QString, setting);
        QFETCH(bool, folder);
        QFETCH(QString, expected);
        controller().setStallLimit(std::chrono::milliseconds(300));
        connectToServer();
        const std::shared_ptr<WirelessClient> client = controller().client();
        m_server->clearLog();
        m_server->setSwitch(setting.section('=', 0, 0), setting.section('=', 1).toUtf8());
        const FileEntry entry = folder
            ? FileEntry { kStart + "/DCIM", "DCIM", true, FileLocation::device, -1, {} }
            : FileEntry { kStart + "/file1.txt", "file1.txt", false, FileLocation::device, 7, {} };
        runTask(controller().download(entry), 15000);
        QVERIFY2(status().startsWith(expected), qPrintable(status()));
        QVERIFY(state().connected);
        QVERIFY(!state().busy);
        QCOMPARE(controller().client(), client);
        if (folder) {
            QVERIFY(QFileInfo(m_home->path() + "/Downloads/DCIM/Sub/b.jpg").isFile());
            const QList<QJsonObject> requests = m_server->requests();
            QVERIFY2(std::any_of(requests.begin(), requests.end(),
                         [](const QJsonObject &r) { return r.value("path").toString() == "/ping"; }),
                "the heartbeat went on while the phone packed");
        }
    }

    // A phone that stops right after an upload's bytes went: the copy is
    // reported lost with the connection, not as a copy of the wrong size,
    // and the staging folder it keeps is removed when it is back.
    void uploadCutOffByALostPhoneIsClearedAtReconnect()
    {
        connectToServer();
        const QString phone = controller().client()->baseUrl();
        const std::shared_ptr<StagingRecords> records = controller().stagingRecords();
        // A record that is no staging folder must never cost the user a folder.
        runTask(records->add(phone, kStart + "/DCIM"));
        const QString local = m_home->path() + "/clip.bin";
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("clip");
        file.close();
        m_server->setSwitch("quit-after-upload", "1");

        const WifiSource source(controller().client(), records);
        QString failure;
        const auto push = [&]() -> QCoro::Task<void> {
            auto progress = source.push(FileEntry { local, "clip.bin", false, FileLocation::computer, 4, {} },
                kStart + "/", TransferOptions {});
            for (auto it = co_await progress.begin(); it != progress.end(); co_await ++it) { }
        };
        try {
            runTask(push());
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        QVERIFY2(failure.startsWith("Exception: Connection lost after clip.bin was sent: "), qPrintable(failure));
        const QStringList left
            = QDir(m_server->local(kStart)).entryList({ ".clip.bin.tarnwick-*.part" }, QDir::Dirs | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        QVERIFY(QFileInfo(m_server->local(kStart + "/" + left[0] + "/clip.bin")).isFile());
        QCOMPARE(runTask(records->of(phone)), (QStringList { kStart + "/DCIM", kStart + "/" + left[0] }));

        m_server->clearSwitch("quit-after-upload");
        QVERIFY(spinUntil([this] { return !m_server->running(); }));
        const quint16 port = m_server->port();
        QVERIFY(m_server->start(port));
        runTask(controller().connect(address(*m_server), kPin));
        QVERIFY(state().connected);
        QVERIFY(!QFileInfo::exists(m_server->local(kStart + "/" + left[0])));
        QVERIFY(QFileInfo(m_server->local(kStart + "/DCIM/a.jpg")).isFile());
        QCOMPARE(runTask(records->of(phone)), QStringList());
    }

    void discoverShowsBusyAndRecovers()
    {
        {
            QUdpSocket blocker;
            if (!blocker.bind(QHostAddress::AnyIPv4, DiscoveryListener::kPort, QUdpSocket::DontShareAddress))
                QSKIP("port 7322 is in use by another program");
            StatusLog log(controller());
            QString failure;
            try {
                runTask(controller().discover());
            } catch (const std::exception &error) {
                failure = errorText(error);
            }
            QVERIFY(!failure.isEmpty());
            QCOMPARE(log.lines(), (QStringList { "Searching the Wi-Fi network…", failure }));
            QVERIFY(!state().busy);
        }

        std::unique_ptr<QProcess> announcer;
        QTimer::singleShot(300, [&] {
            announcer = startAnnouncer(
                DiscoveryListener::kPort, { { "127.0.0.1", R"({"magic":"TARNWICK","name":"Pixel","port":7321})" } });
        });
        bool busyWhileSearching = false;
        QTimer::singleShot(1000, [&] { busyWhileSearching = state().busy; });
        const QList<DiscoveredDevice> found = runTask(controller().discover(), 8000);
        QCOMPARE(found, (QList<DiscoveredDevice> { { "Pixel", "127.0.0.1", 7321 } }));
        QVERIFY(busyWhileSearching);
        QVERIFY(!state().busy);
        QCOMPARE(status(), QStringLiteral("Found 1 phone(s)"));
        if (announcer)
            announcer->waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(WirelessConnectionTest)
#include "tst_wireless_connection.moc"
