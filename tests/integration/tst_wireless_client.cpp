#include "companion_fixture.h"
#include "data/wireless/wireless_client.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <list>

#include <sys/stat.h>
#include <zip.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPin = QStringLiteral("1234");
const QString kHome = QStringLiteral("/storage/emulated/0");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Everything under `folder`, hidden files included, as sorted relative paths.
QStringList tree(const QString &folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(folder).relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

QByteArray patterned(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return {};
}

} // namespace

class WirelessClientTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CompanionServer> m_server;
    std::unique_ptr<WirelessClient> m_client;
    std::unique_ptr<QTemporaryDir> m_local;

    QString dest() const { return m_local->filePath(QStringLiteral("dest")); }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        m_server = std::make_unique<CompanionServer>(kPin);
        QVERIFY(m_server->start());
        m_client = std::make_unique<WirelessClient>(m_server->baseUrl(), kPin);
        m_local = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(dest()));
    }

    void cleanup()
    {
        m_client.reset();
        m_server.reset();
        m_local.reset();
    }

    // What goes on the wire: method, path, form-encoded query in order, and
    // exactly one x-pin header.
    void requestsOnTheWire_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::newRow("ping") << "ping" << "GET" << "/ping";
        QTest::newRow("list, space and UTF-8") << "list" << "GET"
                                               << "/list?path=%2Fstorage%2Femulated%2F0%2FMy+Files+%C3%A9~%2A";
        QTest::newRow("download, reserved characters")
            << "download" << "GET" << "/download?path=%2Fstorage%2Femulated%2F0%2Fa%2Bb%26c%3Dd.txt";
        QTest::newRow("zip") << "zip" << "GET" << "/zip?path=%2Fstorage%2Femulated%2F0%2FDCIM";
        QTest::newRow("upload, dir then name") << "upload" << "POST"
                                               << "/upload?dir=%2Fstorage%2Femulated%2F0&name=up+load.txt";
        QTest::newRow("move, from then to") << "move" << "GET" << "/move?from=%2Fa-b_c.d&to=%2Fb+c";
        QTest::newRow("mkdir") << "mkdir" << "GET" << "/mkdir?path=%2Fnew";
        QTest::newRow("delete") << "delete" << "GET" << "/delete?path=%2Fold";
        QTest::newRow("stat") << "stat" << "GET" << "/stat?path=%2Fx";
    }

    void requestsOnTheWire()
    {
        QFETCH(QString, operation);
        QFETCH(QString, method);
        QFETCH(QString, target);
        const QString upload = m_local->filePath(QStringLiteral("up load.txt"));
        writeFile(upload, "payload");
        // Only the request matters here; most answers are failures.
        using Op = std::function<QCoro::Task<void>()>;
        const QHash<QString, Op> operations{
            {"ping", [&]() -> QCoro::Task<void> { co_await m_client->ping(); }},
            {"list", [&]() -> QCoro::Task<void> { co_await m_client->list(kHome + QStringLiteral("/My Files é~*")); }},
            {"download",
             [&]() -> QCoro::Task<void> { co_await m_client->download(kHome + QStringLiteral("/a+b&c=d.txt"), dest()); }},
            {"zip", [&]() { return m_client->downloadDir(kHome + QStringLiteral("/DCIM"), dest()); }},
            {"upload", [&]() { return m_client->upload(upload, kHome); }},
            {"move", [&]() { return m_client->move(QStringLiteral("/a-b_c.d"), QStringLiteral("/b c")); }},
            {"mkdir", [&]() { return m_client->mkdir(QStringLiteral("/new")); }},
            {"delete", [&]() { return m_client->remove(QStringLiteral("/old")); }},
            {"stat", [&]() -> QCoro::Task<void> { co_await m_client->statSize(QStringLiteral("/x")); }},
        };
        failureOf(operations.value(operation)());

        const QList<QJsonObject> requests = m_server->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].value("method").toString(), method);
        QCOMPARE(requests[0].value("target").toString(), target);
        QCOMPARE(CompanionServer::headerValues(requests[0], "x-pin"), QStringList{kPin});
        QCOMPARE(CompanionServer::headerValues(requests[0], "cookie"), QStringList());
    }

    // Any status but 200 fails with the operation's own text and writes nothing.
    void failureStatuses_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("list") << "list" << 500 << "Exception: list failed: HTTP 500";
        QTest::newRow("download") << "download" << 404 << "Exception: download failed: HTTP 404";
        QTest::newRow("zip") << "zip" << 500 << "Exception: folder download failed: HTTP 500";
        QTest::newRow("upload") << "upload" << 413 << "Exception: upload failed: HTTP 413";
        QTest::newRow("move") << "move" << 500 << "Exception: /move failed: HTTP 500";
        QTest::newRow("mkdir") << "mkdir" << 403 << "Exception: /mkdir failed: HTTP 403";
        QTest::newRow("delete") << "delete" << 500 << "Exception: /delete failed: HTTP 500";
        QTest::newRow("redirect is not followed") << "list" << 302 << "Exception: list failed: HTTP 302";
    }

    void failureStatuses()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, status);
        QFETCH(QString, expected);
        m_server->setSwitch("status-" + endpoint, QByteArray::number(status));
        m_server->setSwitch("body-" + endpoint, "PK\x03\x04 not what was asked for");
        m_server->writePhoneFile(kHome + "/DCIM/a.jpg", "jpeg");
        const QString upload = m_local->filePath(QStringLiteral("u.txt"));
        writeFile(upload, "payload");
        using Op = std::function<QCoro::Task<void>()>;
        const QHash<QString, Op> operations{
            {"list", [&]() -> QCoro::Task<void> { co_await m_client->list(kHome); }},
            {"download", [&]() -> QCoro::Task<void> { co_await m_client->download(kHome + "/DCIM/a.jpg", dest()); }},
            {"zip", [&]() { return m_client->downloadDir(kHome + "/DCIM", dest()); }},
            {"upload", [&]() { return m_client->upload(upload, kHome); }},
            {"move", [&]() { return m_client->move(kHome + "/DCIM", kHome + "/Pictures"); }},
            {"mkdir", [&]() { return m_client->mkdir(kHome + "/New"); }},
            {"delete", [&]() { return m_client->remove(kHome + "/DCIM"); }},
        };
        QCOMPARE(failureOf(operations.value(endpoint)()), expected);
        QCOMPARE(tree(dest()), QStringList());
        QCOMPARE(m_server->requests().size(), 1);
    }

    void listing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QList<FileEntry>>("expected");
        const auto device = [](QString path, QString name, bool isDir, qint64 size,
                               std::optional<QDateTime> modified) {
            return FileEntry{path, name, isDir, FileLocation::device, size, modified};
        };
        QTest::newRow("empty") << QByteArray("[]") << false << QList<FileEntry>();
        QTest::newRow("optional keys, server order")
            << QByteArray(R"([{"name":"b","path":"/p/b","isDir":false,"size":5,"modified":0},)"
                          R"({"name":"a","path":"/p/a","isDir":true,"size":null,"modified":null},)"
                          R"({"name":"c","path":"/p/c","isDir":false,"modified":1700000000123}])")
            << false
            << QList<FileEntry>{device("/p/b", "b", false, 5, QDateTime::fromMSecsSinceEpoch(0)),
                                device("/p/a", "a", true, -1, std::nullopt),
                                device("/p/c", "c", false, -1, QDateTime::fromMSecsSinceEpoch(1700000000123))};
        QTest::newRow("isDir not a boolean")
            << QByteArray(R"([{"name":"a","path":"/p/a","isDir":true},{"name":"b","path":"/p/b","isDir":"false"}])")
            << true << QList<FileEntry>();
        QTest::newRow("size not an integer")
            << QByteArray(R"([{"name":"a","path":"/p/a","isDir":false,"size":"5"}])") << true << QList<FileEntry>();
        QTest::newRow("missing path") << QByteArray(R"([{"name":"a","isDir":false}])") << true << QList<FileEntry>();
        QTest::newRow("element not an object") << QByteArray("[1]") << true << QList<FileEntry>();
        QTest::newRow("object, not array") << QByteArray(R"({"name":"a"})") << true << QList<FileEntry>();
        QTest::newRow("malformed UTF-8") << QByteArray("[{\"name\":\"\xff\",\"path\":\"/p\",\"isDir\":false}]") << true
                                         << QList<FileEntry>();
        QTest::newRow("not JSON") << QByteArray("<html>") << true << QList<FileEntry>();
    }

    void listing()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        QFETCH(QList<FileEntry>, expected);
        m_server->setSwitch("body-list", body);
        if (fails) {
            QVERIFY(!failureOf(m_client->list(kHome)).isEmpty());
            return;
        }
        const QList<FileEntry> entries = runTask(m_client->list(kHome));
        QCOMPARE(entries, expected);
        for (const FileEntry &entry : entries) {
            if (entry.modified)
                QCOMPARE(entry.modified->timeSpec(), Qt::LocalTime);
        }
    }

    void statSize_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("spaces and a line end") << QByteArray() << QByteArray(" 4096 \n") << qint64(4096);
        QTest::newRow("error page, status ignored") << QByteArray("404") << QByteArray("not found") << qint64(-1);
        QTest::newRow("number with an error status") << QByteArray("500") << QByteArray("7\n") << qint64(7);
        QTest::newRow("trailing garbage") << QByteArray() << QByteArray("12abc") << qint64(-1);
        QTest::newRow("the real file") << QByteArray() << QByteArray() << qint64(11);
    }

    void statSize()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, expected);
        m_server->writePhoneFile(kHome + "/f.txt", "hello world");
        if (!status.isEmpty())
            m_server->setSwitch("status-stat", status);
        if (!body.isEmpty())
            m_server->setSwitch("body-stat", body);
        QCOMPARE(runTask(m_client->statSize(kHome + "/f.txt")), expected);
    }

    void pinHeader()
    {
        // Wrong PIN: the server refuses with 401, which is a failed listing.
        WirelessClient wrong(m_server->baseUrl(), QStringLiteral("9999"));
        QCOMPARE(failureOf(wrong.list(kHome)), QStringLiteral("Exception: list failed: HTTP 401"));
        QVERIFY(!runTask(wrong.ping()));

        // An empty PIN still sends the header, empty.
        CompanionServer pinless(QString{});
        QVERIFY(pinless.start());
        WirelessClient client(pinless.baseUrl(), QString());
        QVERIFY(runTask(client.ping()));
        QCOMPARE(CompanionServer::headerValues(pinless.requests().value(0), "x-pin"), QStringList{QString()});
    }

    void pingNeverFails_data()
    {
        QTest::addColumn<QByteArrayList>("switches");
        QTest::newRow("status 503") << QByteArrayList{"status-ping=503"};
        QTest::newRow("connection dropped") << QByteArrayList{"drop-ping=1"};
        QTest::newRow("answer cut short") << QByteArrayList{"body-ping=pong pong pong", "cut-ping=3"};
        QTest::newRow("nothing listens") << QByteArrayList();
    }

    void pingNeverFails()
    {
        QFETCH(QByteArrayList, switches);
        QVERIFY(runTask(m_client->ping()));
        if (switches.isEmpty())
            m_client = std::make_unique<WirelessClient>(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()), kPin);
        for (const QByteArray &setting : switches) {
            const qsizetype eq = setting.indexOf('=');
            m_server->setSwitch(QString::fromLatin1(setting.left(eq)), setting.mid(eq + 1));
        }
        QVERIFY(!runTask(m_client->ping()));
    }

    // A body that breaks off leaves the user's file as it was and no debris.
    void downloadReplacesOnlyWhenComplete()
    {
        const QByteArray content = patterned(3 << 20);
        m_server->writePhoneFile(kHome + "/DCIM/video.mp4", content);
        writeFile(dest() + "/video.mp4", "the good old file");

        m_server->setSwitch("cut-download", QByteArray::number(1 << 20));
        const QString failure = failureOf(m_client->download(kHome + "/DCIM/video.mp4", dest()));
        QVERIFY2(!failure.isEmpty(), "a truncated body must fail");
        QCOMPARE(readAll(dest() + "/video.mp4"), QByteArray("the good old file"));
        QCOMPARE(tree(dest()), QStringList{"video.mp4"});

        m_server->clearSwitch("cut-download");
        const QString written = runTask(m_client->download(kHome + "/DCIM/video.mp4", dest()));
        QCOMPARE(written, dest() + "/video.mp4");
        QVERIFY(readAll(written) == content);
        QCOMPARE(tree(dest()), QStringList{"video.mp4"});
    }

    // The phone chooses the name; it must not choose where we write.
    void hostileDownloadNames_data()
    {
        QTest::addColumn<QString>("remotePath");
        QTest::newRow("parent") << "/storage/emulated/0/..";
        QTest::newRow("dot") << "/storage/emulated/0/.";
        QTest::newRow("empty, folder path") << "/storage/emulated/0/DCIM/";
        QTest::newRow("empty path") << "";
        QTest::newRow("NUL") << QStringLiteral("/storage/emulated/0/a") + QChar(0) + QStringLiteral("b");
    }

    void hostileDownloadNames()
    {
        QFETCH(QString, remotePath);
        const QStringList before = tree(m_local->path());
        const QString failure = failureOf(m_client->download(remotePath, dest()));
        QVERIFY2(failure.startsWith(QLatin1String("Exception: download refused:")), qPrintable(failure));
        QCOMPARE(tree(m_local->path()), before);
        QCOMPARE(m_server->requests().size(), 0);
    }

    void folderDownload()
    {
        m_server->writePhoneFile(kHome + "/DCIM/a.jpg", "new a");
        m_server->writePhoneFile(kHome + "/DCIM/Sub/b.txt", "b");
        QDir().mkpath(m_server->local(kHome + "/DCIM/Empty"));
        writeFile(dest() + "/DCIM/a.jpg", "old a");
        writeFile(dest() + "/keep.txt", "untouched");

        runTask(m_client->downloadDir(kHome + "/DCIM", dest()));
        QCOMPARE(tree(dest()), (QStringList{"DCIM", "DCIM/Empty", "DCIM/Sub", "DCIM/Sub/b.txt", "DCIM/a.jpg",
                                            "keep.txt"}));
        QCOMPARE(readAll(dest() + "/DCIM/a.jpg"), QByteArray("new a"));
        QCOMPARE(readAll(dest() + "/DCIM/Sub/b.txt"), QByteArray("b"));
    }

    // Entries that climb out, absolute names, link entries and paths through an
    // existing link are skipped; the rest is written.
    void hostileZipEntries()
    {
        const QString outside = m_local->filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QFile::link(outside, dest() + "/linked"));
        const QString zipPath = m_local->filePath(QStringLiteral("hostile.zip"));
        {
            int error = 0;
            zip_t *archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
            QVERIFY(archive);
            std::list<QByteArray> contents; // must outlive zip_close
            const auto add = [&](const QByteArray &name, const QByteArray &data) {
                contents.push_back(data);
                zip_source_t *source = zip_source_buffer(archive, contents.back().constData(), data.size(), 0);
                return zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
            };
            add("../escape.txt", "x");
            add("ok/../../escape2.txt", "x");
            add(QFile::encodeName(outside) + "/absolute.txt", "x");
            add("linked/through-link.txt", "x");
            const zip_int64_t link = add("link", "../../outside");
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(link), 0, ZIP_OPSYS_UNIX,
                                             (S_IFLNK | 0777) << 16);
            zip_dir_add(archive, "ok/", ZIP_FL_ENC_UTF_8);
            add("ok/inside.txt", "inside");
            add("ok/../also-inside.txt", "also");
            add("empty.txt", "");
            QCOMPARE(zip_close(archive), 0);
        }
        m_server->setSwitch("body-zip", readAll(zipPath));
        const QStringList outsideBefore = tree(m_local->path());

        runTask(m_client->downloadDir(kHome + "/Anything", dest()));
        QCOMPARE(tree(dest()), (QStringList{"also-inside.txt", "empty.txt", "linked", "ok", "ok/inside.txt"}));
        QCOMPARE(readAll(dest() + "/ok/inside.txt"), QByteArray("inside"));
        QCOMPARE(QFileInfo(dest() + "/empty.txt").size(), 0);
        QCOMPARE(tree(outside), QStringList());
        QStringList outsideAfter = tree(m_local->path());
        outsideAfter.removeIf([](const QString &path) { return path.startsWith(QLatin1String("dest/")); });
        QStringList expectedOutside = outsideBefore;
        expectedOutside.removeIf([](const QString &path) { return path.startsWith(QLatin1String("dest/")); });
        QCOMPARE(outsideAfter, expectedOutside);
    }

    void corruptZipFails()
    {
        m_server->setSwitch("body-zip", "this is not an archive");
        QVERIFY(failureOf(m_client->downloadDir(kHome + "/DCIM", dest())).startsWith("Exception: folder download failed"));
        QCOMPARE(tree(dest()), QStringList());
    }

    void uploadSendsTheFileWithItsLength()
    {
        const QByteArray content = patterned((2 << 20) + 17);
        const QString local = m_local->filePath(QStringLiteral("clip.bin"));
        writeFile(local, content);
        runTask(m_client->upload(local, kHome));
        QVERIFY(readAll(m_server->local(kHome + "/clip.bin")) == content);
        const QJsonObject request = m_server->requests().value(0);
        QCOMPARE(CompanionServer::headerValues(request, "content-length"), QStringList{QString::number(content.size())});
        QCOMPARE(CompanionServer::headerValues(request, "transfer-encoding"), QStringList());
        QCOMPARE(request.value("bodyLength").toInteger(), qint64(content.size()));

        QVERIFY(failureOf(m_client->upload(m_local->filePath("missing.bin"), kHome)).contains("missing.bin"));
    }

    // However the server frames its answer, only the status counts.
    void uploadAnswerFraming_data()
    {
        QTest::addColumn<QByteArrayList>("switches");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chunked") << QByteArrayList{"chunked-upload", "body-upload=stored, thank you"} << QString();
        QTest::newRow("chunked error") << QByteArrayList{"chunked-upload", "status-upload=507"}
                                       << "Exception: upload failed: HTTP 507";
        QTest::newRow("cut short") << QByteArrayList{"body-upload=stored, thank you", "cut-upload=4"}
                                   << "Exception: Connection closed before a full response";
    }

    void uploadAnswerFraming()
    {
        QFETCH(QByteArrayList, switches);
        QFETCH(QString, expected);
        for (const QByteArray &setting : switches) {
            const qsizetype eq = setting.indexOf('=');
            m_server->setSwitch(QString::fromLatin1(eq < 0 ? setting : setting.left(eq)),
                                eq < 0 ? QByteArray("1") : setting.mid(eq + 1));
        }
        const QString local = m_local->filePath(QStringLiteral("u.bin"));
        writeFile(local, patterned(100000));
        QCOMPARE(failureOf(m_client->upload(local, kHome)), expected);
        QVERIFY(runTask(m_client->ping()));
    }

    void chunkedDownload()
    {
        const QByteArray body = patterned(100003);
        m_server->setSwitch("chunked-download", "1");
        m_server->setSwitch("body-download", body);
        const QString written = runTask(m_client->download(kHome + "/f.bin", dest()));
        QVERIFY(readAll(written) == body);
    }

    void closeAbortsRequestsUnderWay_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("listing") << "list";
        QTest::newRow("upload") << "upload";
    }

    void closeAbortsRequestsUnderWay()
    {
        QFETCH(QString, endpoint);
        m_server->setSwitch("delay-" + endpoint, "20000");
        const QString local = m_local->filePath(QStringLiteral("u.bin"));
        writeFile(local, patterned(1 << 20));
        QTimer::singleShot(300, [this] { m_client->close(); });
        QElapsedTimer elapsed;
        elapsed.start();
        bool failed = false;
        try {
            if (endpoint == "list")
                runTask(m_client->list(kHome), 5000);
            else
                runTask(m_client->upload(local, kHome), 5000);
        } catch (const NetworkException &error) {
            failed = error.kind() == NetworkException::Kind::other;
        }
        QVERIFY(failed);
        QVERIFY(elapsed.elapsed() < 5000);
        QVERIFY(!runTask(m_client->ping()));
        QVERIFY(!failureOf(m_client->mkdir("/x")).isEmpty());
    }

    // The server going away mid-request is a failure of the network, not a status.
    void droppedConnectionIsANetworkFailure_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("listing") << "list";
        QTest::newRow("upload") << "upload";
        QTest::newRow("download") << "download";
    }

    void droppedConnectionIsANetworkFailure()
    {
        QFETCH(QString, endpoint);
        m_server->setSwitch("drop-" + endpoint, "1");
        m_server->writePhoneFile(kHome + "/f.bin", "data");
        const QString local = m_local->filePath(QStringLiteral("u.bin"));
        writeFile(local, patterned(3 << 20));
        bool network = false;
        try {
            if (endpoint == "list")
                runTask(m_client->list(kHome));
            else if (endpoint == "upload")
                runTask(m_client->upload(local, kHome));
            else
                runTask(m_client->download(kHome + "/f.bin", dest()));
        } catch (const NetworkException &error) {
            network = error.kind() != NetworkException::Kind::other;
        }
        QVERIFY(network);
        QCOMPARE(tree(dest()), QStringList());
    }
};

QTEST_GUILESS_MAIN(WirelessClientTest)
#include "tst_wireless_client.moc"
