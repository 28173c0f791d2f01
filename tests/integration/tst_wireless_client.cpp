/*
 * Tests WirelessClient over real HTTP against a companion server on this machine. The server logs
 * requests and, through named switches, can answer with chosen statuses and bodies, cut, stall,
 * delay or drop. A typical test sets switches, runs one client call through runTask() or
 * failureOf(), then checks three things: the value or error text, the requests that reached the
 * server, and the destination folder. Network failures are told apart from answers with an error
 * status by exception type. init() makes a new server, client and folder for every row, so
 * switches and logs do not carry over.
 */
#include "companion_fixture.h"
#include "data/wireless/wireless_client.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <list>
#include <sys/stat.h>
#include <zip.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Given to the server and the client alike, so requests are accepted unless a test builds a client
// with another PIN.
const QString kPin = QStringLiteral("1234");
const QString kHome = QStringLiteral("/storage/emulated/0");

// A file that cannot be opened reads as empty, so a comparison with non-empty content fails for a
// missing file too, while an expected empty result would prove nothing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders as needed. A failed QVERIFY returns from this helper only; the test
// is marked as failed, but its caller runs on.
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
    // Hidden and System are included so that staging folders, partial files, links and FIFOs all
    // count as leftovers.
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(folder).relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

// Content that differs from one 256-byte block to the next, so reordered or repeated blocks are
// noticed. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
QByteArray patterned(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Runs a task and returns its error as text, or an empty string when it succeeded. The result of
// the task is dropped, so tests that need the value or the exception type call runTask()
// themselves.
template <typename T> QString failureOf(QCoro::Task<T> task)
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
    // Holds the uploads' source files and, as a subfolder, the download destination. Some tests
    // list all of it to find files written beside the destination.
    std::unique_ptr<QTemporaryDir> m_local;

    QString dest() const { return m_local->filePath(QStringLiteral("dest")); }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // The server comes first because the client needs the address it reports once started.
        m_server = std::make_unique<CompanionServer>(kPin);
        QVERIFY(m_server->start());
        m_client = std::make_unique<WirelessClient>(m_server->baseUrl(), kPin);
        m_local = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(dest()));
    }

    void cleanup()
    {
        // The client is released before the server it talks to. A test may already have destroyed
        // it, and resetting an empty pointer does nothing.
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
        QTest::newRow("ping") << "ping"
                              << "GET"
                              << "/ping";
        // Form encoding turns the space into a plus sign, the é into its two UTF-8 bytes, and the
        // asterisk into %2A, while the tilde stays as it is.
        QTest::newRow("list, space and UTF-8") << "list"
                                               << "GET"
                                               << "/list?path=%2Fstorage%2Femulated%2F0%2FMy+Files+%C3%A9~%2A";
        // A plus, an ampersand or an equals sign in a file name must be escaped. Left as they are,
        // they would be read as a space, a new parameter or a separator.
        QTest::newRow("download, reserved characters")
            << "download"
            << "GET"
            << "/download?path=%2Fstorage%2Femulated%2F0%2Fa%2Bb%26c%3Dd.txt";
        QTest::newRow("zip") << "zip"
                             << "GET"
                             << "/zip?path=%2Fstorage%2Femulated%2F0%2FDCIM";
        // The name is the last part of the local path "up load.txt"; the folder is sent as a
        // parameter of its own.
        QTest::newRow("upload, dir then name") << "upload"
                                               << "POST"
                                               << "/upload?dir=%2Fstorage%2Femulated%2F0&name=up+load.txt";
        QTest::newRow("move, from then to") << "move"
                                            << "GET"
                                            << "/move?from=%2Fa-b_c.d&to=%2Fb+c";
        QTest::newRow("mkdir") << "mkdir"
                               << "GET"
                               << "/mkdir?path=%2Fnew";
        QTest::newRow("delete") << "delete"
                                << "GET"
                                << "/delete?path=%2Fold";
        QTest::newRow("stat") << "stat"
                              << "GET"
                              << "/stat?path=%2Fx";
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
        // The client's calls return different types, so those with a result are wrapped in a small
        // coroutine that drops it. Calls that already give Task<void> are passed through.
        const QHash<QString, Op> operations {
            { "ping", [&]() -> QCoro::Task<void> { co_await m_client->ping(); } },
            { "list",
                [&]() -> QCoro::Task<void> { co_await m_client->list(kHome + QStringLiteral("/My Files é~*")); } },
            { "download",
                [&]() -> QCoro::Task<void> {
                    co_await m_client->download(kHome + QStringLiteral("/a+b&c=d.txt"), dest());
                } },
            { "zip",
                [&]() -> QCoro::Task<void> {
                    co_await m_client->downloadDir(kHome + QStringLiteral("/DCIM"), dest());
                } },
            { "upload", [&]() { return m_client->upload(upload, kHome); } },
            { "move", [&]() { return m_client->move(QStringLiteral("/a-b_c.d"), QStringLiteral("/b c")); } },
            { "mkdir", [&]() { return m_client->mkdir(QStringLiteral("/new")); } },
            { "delete", [&]() { return m_client->remove(QStringLiteral("/old")); } },
            { "stat", [&]() -> QCoro::Task<void> { co_await m_client->statSize(QStringLiteral("/x")); } },
        };
        // The function object taken from the table is a temporary, but it lives until the end of
        // this statement. That is long enough for the coroutine using its captures, as failureOf()
        // blocks until the task has ended.
        failureOf(operations.value(operation)());

        const QList<QJsonObject> requests = m_server->requests();
        // One call makes one request: no probe before it, and no retry after a failure.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].value("method").toString(), method);
        QCOMPARE(requests[0].value("target").toString(), target);
        // Comparing the list of values, not the first one, also fails when the header is sent
        // twice.
        QCOMPARE(CompanionServer::headerValues(requests[0], "x-pin"), QStringList { kPin });
        QCOMPARE(CompanionServer::headerValues(requests[0], "cookie"), QStringList());
    }

    // Any status but 200 fails with the operation's own text and writes
    // nothing; an answer with a status is never taken for a lost network.
    void failureStatuses_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // Pairs the endpoint on the server with the words the error uses. They differ: zip is
        // reported as "folder download", and move, mkdir and delete with a leading slash.
        const QList<std::pair<QString, QString>> endpoints {
            { "list", "list" },
            { "download", "download" },
            { "zip", "folder download" },
            { "upload", "upload" },
            { "move", "/move" },
            { "mkdir", "/mkdir" },
            { "delete", "/delete" },
        };
        for (const auto &[endpoint, what] : endpoints) {
            // Seven endpoints with seven statuses give 49 rows. The row "zip 404", for example,
            // expects "Exception: folder download failed: HTTP 404".
            for (const int status : { 400, 403, 404, 407, 409, 418, 500 }) {
                QTest::addRow("%s %d", qPrintable(endpoint), status)
                    << endpoint << status << QStringLiteral("Exception: %1 failed: HTTP %2").arg(what).arg(status);
            }
        }
        // The redirect is reported like any other wrong status, so the client does not go to
        // another address by itself.
        QTest::newRow("redirect is not followed") << "list" << 302 << "Exception: list failed: HTTP 302";
    }

    void failureStatuses()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, status);
        QFETCH(QString, expected);
        m_server->setSwitch("status-" + endpoint, QByteArray::number(status));
        // The error comes with a body that could be saved or unpacked, so a client that ignored
        // the status would leave something in the destination.
        m_server->setSwitch("body-" + endpoint, "PK\x03\x04 not what was asked for");
        // The file exists on the phone, which leaves the forced status as the sole cause of the
        // failure.
        m_server->writePhoneFile(kHome + "/DCIM/a.jpg", "jpeg");
        const QString upload = m_local->filePath(QStringLiteral("u.txt"));
        writeFile(upload, "payload");
        using Op = std::function<QCoro::Task<void>()>;
        const QHash<QString, Op> operations {
            { "list", [&]() -> QCoro::Task<void> { co_await m_client->list(kHome); } },
            { "download", [&]() -> QCoro::Task<void> { co_await m_client->download(kHome + "/DCIM/a.jpg", dest()); } },
            { "zip", [&]() -> QCoro::Task<void> { co_await m_client->downloadDir(kHome + "/DCIM", dest()); } },
            { "upload", [&]() { return m_client->upload(upload, kHome); } },
            { "move", [&]() { return m_client->move(kHome + "/DCIM", kHome + "/Pictures"); } },
            { "mkdir", [&]() { return m_client->mkdir(kHome + "/New"); } },
            { "delete", [&]() { return m_client->remove(kHome + "/DCIM"); } },
        };
        bool network = false;
        QString failure;
        try {
            // Not run through failureOf(), because that reduces the error to text and loses
            // whether it was a NetworkException.
            runTask(operations.value(endpoint)());
        } catch (const NetworkException &error) {
            network = true;
            failure = errorText(error);
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        QCOMPARE(failure, expected);
        QVERIFY(!network);
        QCOMPARE(tree(dest()), QStringList());
        // An error status is final; a second entry in the log would mean the client had tried
        // again.
        QCOMPARE(m_server->requests().size(), 1);
    }

    void listing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QList<FileEntry>>("expected");
        // Builds an expected entry. Only the location is fixed, since every entry of a listing
        // lies on the device.
        const auto device = [](QString path, QString name, bool isDir, qint64 size, std::optional<QDateTime> modified) {
            return FileEntry { path, name, isDir, FileLocation::device, size, modified };
        };
        QTest::newRow("empty") << QByteArray("[]") << false << QList<FileEntry>();
        // A size that is null or absent becomes -1, and a null time becomes no time at all. A time
        // of 0 is a real value, the start of the epoch, and must not be mistaken for a missing
        // one. The order b, a, c is kept as sent.
        QTest::newRow("optional keys, server order")
            << QByteArray(R"([{"name":"b","path":"/p/b","isDir":false,"size":5,"modified":0},)"
                          R"({"name":"a","path":"/p/a","isDir":true,"size":null,"modified":null},)"
                          R"({"name":"c","path":"/p/c","isDir":false,"modified":1700000000123}])")
            << false
            << QList<FileEntry> { device("/p/b", "b", false, 5, QDateTime::fromMSecsSinceEpoch(0)),
                   device("/p/a", "a", true, -1, std::nullopt),
                   device("/p/c", "c", false, -1, QDateTime::fromMSecsSinceEpoch(1700000000123)) };
        // The first entry is valid and the second is not. The whole listing fails, so the user is
        // not shown a folder with entries silently missing.
        QTest::newRow("isDir not a boolean")
            << QByteArray(R"([{"name":"a","path":"/p/a","isDir":true},{"name":"b","path":"/p/b","isDir":"false"}])")
            << true << QList<FileEntry>();
        QTest::newRow("size not an integer")
            << QByteArray(R"([{"name":"a","path":"/p/a","isDir":false,"size":"5"}])") << true << QList<FileEntry>();
        QTest::newRow("missing path") << QByteArray(R"([{"name":"a","isDir":false}])") << true << QList<FileEntry>();
        QTest::newRow("element not an object") << QByteArray("[1]") << true << QList<FileEntry>();
        QTest::newRow("object, not array") << QByteArray(R"({"name":"a"})") << true << QList<FileEntry>();
        // The byte 0xFF does not occur in valid UTF-8, so the answer cannot be decoded without
        // changing the name.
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
        const QString folder = QStringLiteral("/p");
        if (fails) {
            // The wording of the error is left open here; these rows ask only that the listing
            // fails.
            QVERIFY(!failureOf(m_client->list(folder)).isEmpty());
            return;
        }
        const QList<FileEntry> entries = runTask(m_client->list(folder));
        QCOMPARE(entries, expected);
        for (const FileEntry &entry : entries) {
            // Two QDateTime values are equal when they name the same instant, whatever their time
            // spec, so the comparison above would not notice UTC.
            if (entry.modified)
                QCOMPARE(entry.modified->timeSpec(), Qt::LocalTime);
        }
    }

    void statSize_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("expected");
        // White space around the number is accepted, but in the row with "12abc" anything else
        // after the digits makes the size unknown, which is -1.
        QTest::newRow("spaces and a line end") << QByteArray() << QByteArray(" 4096 \n") << qint64(4096);
        QTest::newRow("error page") << QByteArray("404") << QByteArray("not found") << qint64(-1);
        // A readable number does not count when the status says the request failed.
        QTest::newRow("number with an error status") << QByteArray("500") << QByteArray("7\n") << qint64(-1);
        QTest::newRow("connection dropped") << QByteArray("drop") << QByteArray() << qint64(-1);
        QTest::newRow("trailing garbage") << QByteArray() << QByteArray("12abc") << qint64(-1);
        // No switches are set, so the server answers for the real file: "hello world" has 11
        // bytes.
        QTest::newRow("the real file") << QByteArray() << QByteArray() << qint64(11);
    }

    void statSize()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, expected);
        m_server->writePhoneFile(kHome + "/f.txt", "hello world");
        // In this column "drop" is not a status. It selects the switch that breaks the connection
        // before an answer.
        if (status == "drop")
            m_server->setSwitch("drop-stat", "1");
        else if (!status.isEmpty())
            m_server->setSwitch("status-stat", status);
        if (!body.isEmpty())
            m_server->setSwitch("body-stat", body);
        // Every row expects a value, so an exception out of statSize() fails the test, even with
        // the connection dropped.
        QCOMPARE(runTask(m_client->statSize(kHome + "/f.txt")), expected);
    }

    void pinHeader()
    {
        // Wrong PIN: the server refuses with 401, which is a failed listing.
        WirelessClient wrong(m_server->baseUrl(), QStringLiteral("9999"));
        QCOMPARE(failureOf(wrong.list(kHome)), QStringLiteral("Exception: list failed: HTTP 401"));
        // For ping() the same refusal is a plain false and not an exception.
        QVERIFY(!runTask(wrong.ping()));

        // An empty PIN still sends the header, empty.
        CompanionServer pinless(QString {});
        QVERIFY(pinless.start());
        WirelessClient client(pinless.baseUrl(), QString());
        QVERIFY(runTask(client.ping()));
        // A list holding one empty string means the header was there with no value; a missing
        // header would give an empty list.
        QCOMPARE(CompanionServer::headerValues(pinless.requests().value(0), "x-pin"), QStringList { QString() });
    }

    void pingNeverFails_data()
    {
        // Settings are written as name=value and split in the test. The empty list marks the row
        // where no server listens at all.
        QTest::addColumn<QByteArrayList>("switches");
        QTest::newRow("status 503") << QByteArrayList { "status-ping=503" };
        QTest::newRow("connection dropped") << QByteArrayList { "drop-ping=1" };
        // The body is announced in full but breaks off early, so a good status by itself is not
        // enough for a successful ping.
        QTest::newRow("answer cut short") << QByteArrayList { "body-ping=pong pong pong", "cut-ping=3" };
        QTest::newRow("nothing listens") << QByteArrayList();
    }

    void pingNeverFails()
    {
        QFETCH(QByteArrayList, switches);
        // A first ping has to succeed, so the false at the end is due to the switches or the new
        // address and not to a broken setup.
        QVERIFY(runTask(m_client->ping()));
        // This row swaps in a client for a port nobody listens on, which makes the connection
        // itself fail.
        if (switches.isEmpty())
            m_client = std::make_unique<WirelessClient>(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()), kPin);
        for (const QByteArray &setting : switches) {
            // Only the first equals sign separates; the rest of the text is the value as it
            // stands.
            const qsizetype eq = setting.indexOf('=');
            m_server->setSwitch(QString::fromLatin1(setting.left(eq)), setting.mid(eq + 1));
        }
        QVERIFY(!runTask(m_client->ping()));
    }

    // A body that breaks off leaves the user's file as it was and no debris.
    void downloadReplacesOnlyWhenComplete()
    {
        // 3 MiB are offered and the switch below cuts the body after the first 1 MiB, so a good
        // part has arrived when the failure comes.
        const QByteArray content = patterned(3 << 20);
        m_server->writePhoneFile(kHome + "/DCIM/video.mp4", content);
        writeFile(dest() + "/video.mp4", "the good old file");

        m_server->setSwitch("cut-download", QByteArray::number(1 << 20));
        const QString failure = failureOf(m_client->download(kHome + "/DCIM/video.mp4", dest()));
        QVERIFY2(!failure.isEmpty(), "a truncated body must fail");
        QCOMPARE(readAll(dest() + "/video.mp4"), QByteArray("the good old file"));
        // The partial copy must be gone under any name, hidden ones included.
        QCOMPARE(tree(dest()), QStringList { "video.mp4" });

        // The same request now runs to its end. With keepBoth the new file gets a number and the
        // old one stays, so the earlier failure has not blocked the name either.
        m_server->clearSwitch("cut-download");
        const QString written = runTask(m_client->download(kHome + "/DCIM/video.mp4", dest(), { .keepBoth = true }));
        QCOMPARE(written, dest() + "/video (1).mp4");
        QVERIFY(readAll(written) == content);
        QCOMPARE(readAll(dest() + "/video.mp4"), QByteArray("the good old file"));
        QCOMPARE(tree(dest()), (QStringList { "video (1).mp4", "video.mp4" }));
    }

    // A taken name is never replaced: refused by default, numbered on request.
    void downloadOntoATakenName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<bool>("keepBoth");
        // Empty when the download must be refused; otherwise the name the file is expected to get.
        QTest::addColumn<QString>("saved");
        QTest::newRow("refused") << "a.jpg" << QStringList { "a.jpg" } << false << QString();
        // The number counts up past taken names: with a.jpg and a (1).jpg present the next free
        // one is a (2).jpg.
        QTest::newRow("numbered") << "a.jpg" << QStringList { "a.jpg", "a (1).jpg" } << true << "a (2).jpg";
        QTest::newRow("no extension") << "README" << QStringList { "README" } << true << "README (1)";
        // The leading dot does not start an extension, so the number goes at the end and not
        // before ".profile".
        QTest::newRow("dot file") << ".profile" << QStringList { ".profile" } << true << ".profile (1)";
        QTest::newRow("free name") << "b.txt" << QStringList { "a.jpg" } << false << "b.txt";
        // A backslash is an ordinary character in names here and must not be turned into a folder
        // separator.
        QTest::newRow("backslash kept") << "a\\b.txt" << QStringList {} << false << "a\\b.txt";
    }

    void downloadOntoATakenName()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(bool, keepBoth);
        QFETCH(QString, saved);
        m_server->writePhoneFile(kHome + "/" + name, "new");
        // The old content includes the file's own name, so files that were swapped would be
        // noticed as well as files that were overwritten.
        for (const QString &existing : taken)
            writeFile(dest() + "/" + existing, "old " + existing.toUtf8());
        QStringList expected = taken;
        try {
            const QString written
                = runTask(m_client->download(kHome + "/" + name, dest(), { .name = name, .keepBoth = keepBoth }));
            // In a row that expects a refusal the saved name is empty, so a download that went
            // through fails at this comparison.
            QCOMPARE(written, dest() + "/" + saved);
            QCOMPARE(readAll(written), QByteArray("new"));
            expected.append(saved);
        } catch (const std::exception &error) {
            // Reached for a refusal. If a name was expected after all, the test fails and prints
            // the unexpected error.
            QVERIFY2(saved.isEmpty(), qPrintable(errorText(error)));
            QVERIFY2(errorText(error).contains("Target already exists"), qPrintable(errorText(error)));
        }
        for (const QString &existing : taken)
            QCOMPARE(readAll(dest() + "/" + existing), "old " + existing.toUtf8());
        // The new name was appended at the end, while tree() returns its paths sorted.
        expected.sort();
        QCOMPARE(tree(dest()), expected);
    }

    // The name the listing showed is the name saved, or nothing is.
    void listedNameMustMatchThePath()
    {
        m_server->writePhoneFile(kHome + "/real.txt", "x");
        // The path ends in real.txt but the name given is shown.txt. The file exists, so the
        // mismatch is what causes the refusal.
        const QString failure = failureOf(m_client->download(kHome + "/real.txt", dest(), { .name = "shown.txt" }));
        QVERIFY2(failure.startsWith("Exception: download refused:"), qPrintable(failure));
        QVERIFY(failureOf(m_client->downloadDir(kHome + "/real.txt", dest(), { .name = "../x" }))
                    .startsWith("Exception: download refused:"));
        QCOMPARE(tree(dest()), QStringList());
        // The refusal comes before anything is sent, so the phone is not asked for a file that
        // would then be thrown away.
        QCOMPARE(m_server->requests().size(), 0);
    }

    // Bytes done and the whole, as they move; the whole known from the answer or the file.
    void transfersReportTheirBytes()
    {
        // Three bytes more than 5 MiB, so the last block is an odd one and its bytes have to be
        // counted too.
        const QByteArray content = patterned((5 << 20) + 3);
        m_server->writePhoneFile(kHome + "/big.bin", content);
        QList<std::pair<qint64, qint64>> seen;
        const auto record = [&seen](qint64 done, qint64 total) { seen.append({ done, total }); };
        runTask(m_client->download(kHome + "/big.bin", dest(), { .progress = record }));
        // Used for both directions. A failed check inside the lambda only leaves the lambda, but
        // still marks the test as failed.
        const auto check = [&seen](qint64 size) {
            QVERIFY(!seen.isEmpty());
            // Starting at -1 lets the first report be 0 bytes. After that, counts may repeat but
            // not fall.
            qint64 last = -1;
            for (const auto &[done, total] : seen) {
                QCOMPARE(total, size);
                QVERIFY2(done >= last && done <= size, qPrintable(QStringLiteral("%1 after %2").arg(done).arg(last)));
                last = done;
            }
            // The last report has to be the full size, or a progress bar would stop short of its
            // end.
            QCOMPARE(last, size);
        };
        check(content.size());

        // Without this the upload would be measured against the download's reports, whose last
        // count is already the full size.
        seen.clear();
        const QString local = m_local->filePath(QStringLiteral("up.bin"));
        writeFile(local, content);
        runTask(m_client->upload(local, kHome + "/", record));
        check(content.size());
    }

    // The phone chooses the name; it must not choose where we write.
    void hostileDownloadNames_data()
    {
        QTest::addColumn<QString>("remotePath");
        QTest::newRow("parent") << "/storage/emulated/0/..";
        QTest::newRow("dot") << "/storage/emulated/0/.";
        // A path ending in a slash has an empty last part, which leaves no name to save under.
        QTest::newRow("empty, folder path") << "/storage/emulated/0/DCIM/";
        QTest::newRow("empty path") << "";
        // Joined from pieces, because a NUL inside a plain literal could end the string early and
        // hide the case.
        QTest::newRow("NUL") << QStringLiteral("/storage/emulated/0/a") + QChar(0) + QStringLiteral("b");
    }

    void hostileDownloadNames()
    {
        QFETCH(QString, remotePath);
        // The listing covers the parent of the destination, so a file written one level up through
        // ".." would show as a difference.
        const QStringList before = tree(m_local->path());
        const QString failure = failureOf(m_client->download(remotePath, dest()));
        QVERIFY2(failure.startsWith(QLatin1String("Exception: download refused:")), qPrintable(failure));
        QCOMPARE(tree(m_local->path()), before);
        // The name is judged from the path alone, before the phone is contacted.
        QCOMPARE(m_server->requests().size(), 0);
    }

    // The folder lands as a new folder, whole, or under a numbered name; one
    // that exists is never merged into.
    void folderDownload()
    {
        m_server->writePhoneFile(kHome + "/DCIM/a.jpg", "new a");
        m_server->writePhoneFile(kHome + "/DCIM/Sub/b.txt", "b");
        // An empty folder has no file that would create it on unpacking, so it arrives only if the
        // archive's own folder entry is honoured.
        QDir().mkpath(m_server->local(kHome + "/DCIM/Empty"));
        // Sets up the clash: a folder of the same name with one file in common and with no Sub or
        // Empty.
        writeFile(dest() + "/DCIM/a.jpg", "old a");
        writeFile(dest() + "/keep.txt", "untouched");

        const QString refused = failureOf(m_client->downloadDir(kHome + "/DCIM", dest()));
        QVERIFY2(refused.contains("Target already exists"), qPrintable(refused));
        // Neither Sub nor Empty has appeared, so the refusal is complete and did not add the files
        // that would have fitted.
        QCOMPARE(tree(dest()), (QStringList { "DCIM", "DCIM/a.jpg", "keep.txt" }));

        const FolderDownload saved = runTask(m_client->downloadDir(kHome + "/DCIM", dest(), { .keepBoth = true }));
        QCOMPARE(saved.path, dest() + "/DCIM (1)");
        QCOMPARE(saved.skipped, 0);
        // The number goes on the top folder alone; the names inside, and the empty folder, are as
        // on the phone.
        QCOMPARE(tree(dest()),
            (QStringList { "DCIM", "DCIM (1)", "DCIM (1)/Empty", "DCIM (1)/Sub", "DCIM (1)/Sub/b.txt", "DCIM (1)/a.jpg",
                "DCIM/a.jpg", "keep.txt" }));
        QCOMPARE(readAll(dest() + "/DCIM/a.jpg"), QByteArray("old a"));
        QCOMPARE(readAll(dest() + "/DCIM (1)/a.jpg"), QByteArray("new a"));
    }

    // Only entries under the asked folder are written, inside a new folder;
    // entries that climb out, absolute names, links and names the disk refuses
    // are skipped and counted while the rest go on.
    void hostileZipEntries()
    {
        // A folder beside the destination that the absolute entry and the link aim at. Its listing
        // is compared at the end.
        const QString outside = m_local->filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        writeFile(dest() + "/other.txt", "mine");
        const QString zipPath = m_local->filePath(QStringLiteral("hostile.zip"));
        // The last part is 304 bytes long, above the 255 that common file systems allow, so
        // creating the file fails on the disk itself.
        const QByteArray tooLong = "Trip/" + QByteArray(300, 'n') + ".txt";
        {
            int error = 0;
            zip_t *archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
            QVERIFY(archive);
            std::list<QByteArray> contents; // must outlive zip_close
            const auto add = [&](const QByteArray &name, const QByteArray &data) {
                // The copy in the list keeps the bytes alive. libzip does not copy the buffer and
                // reads it when the archive is closed; the 0 passed below leaves freeing it to the
                // list.
                contents.push_back(data);
                zip_source_t *source = zip_source_buffer(archive, contents.back().constData(), data.size(), 0);
                return zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
            };
            add("../escape.txt", "x");
            add("Trip/../../escape2.txt", "x");
            add(QFile::encodeName(outside) + "/absolute.txt", "x");
            // This entry lies outside the asked folder and has the name of a file the user already
            // has, which must keep its content.
            add("other.txt", "replaced?");
            // Tripod begins with the same letters as Trip. Comparing the bare prefix without the
            // slash would let it in.
            add("Tripod/x.txt", "x");
            // In a zip made on Unix a link is an entry whose data is the target path. The file
            // type is carried by the mode set next, in the upper 16 bits of the external
            // attributes.
            const zip_int64_t link = add("Trip/link", "../../outside");
            zip_file_set_external_attributes(
                archive, static_cast<zip_uint64_t>(link), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
            add(tooLong, "x");
            zip_dir_add(archive, "Trip/ok/", ZIP_FL_ENC_UTF_8);
            add("Trip/ok/inside.txt", "inside");
            // Contains a step up but still ends inside Trip, so it is written, as
            // Trip/also-inside.txt. The test is where a path ends, not whether it holds "..".
            add("Trip/ok/../also-inside.txt", "also");
            add("Trip/empty.txt", "");
            // Closing is what writes the archive, so a failure to build it is caught here and not
            // taken for a client error.
            QCOMPARE(zip_close(archive), 0);
        }
        m_server->setSwitch("body-zip", readAll(zipPath));
        const QStringList outsideBefore = tree(outside);

        const FolderDownload saved = runTask(m_client->downloadDir(kHome + "/Trip", dest()));
        QCOMPARE(saved.path, dest() + "/Trip");
        QCOMPARE(tree(dest()),
            (QStringList {
                "Trip", "Trip/also-inside.txt", "Trip/empty.txt", "Trip/ok", "Trip/ok/inside.txt", "other.txt" }));
        QCOMPARE(readAll(dest() + "/other.txt"), QByteArray("mine"));
        QCOMPARE(readAll(dest() + "/Trip/ok/inside.txt"), QByteArray("inside"));
        // The seven are the two climbing paths, the absolute one, other.txt, Tripod, the link and
        // the over-long name.
        QCOMPARE(saved.skipped, 7);
        QCOMPARE(saved.reasons.size(), 7);
        // A reason names the entry it stands for, so the user can tell which file did not arrive.
        QVERIFY(saved.reasons.filter(QString::fromUtf8(tooLong)).size() == 1);
        QCOMPARE(tree(outside), outsideBefore);
    }

    void corruptZipFails()
    {
        m_server->setSwitch("body-zip", "this is not an archive");
        // The server answers without an error status, so the failure has to come from reading the
        // archive, and it must not leave an empty folder behind.
        QVERIFY(
            failureOf(m_client->downloadDir(kHome + "/DCIM", dest())).startsWith("Exception: folder download failed"));
        QCOMPARE(tree(dest()), QStringList());
    }

    // Folders arrive whole with every name as it is; what is not a plain file
    // or folder is skipped, never opened (a FIFO would block the walk).
    void folderUpload()
    {
        const QString trip = m_local->filePath(QStringLiteral("Trip"));
        writeFile(trip + "/a/x.jpg", "x");
        writeFile(trip + "/back\\slash.txt", "b");
        QVERIFY(QDir().mkpath(trip + "/empty"));
        QCOMPARE(::mkfifo(QFile::encodeName(trip + "/pipe").constData(), 0600), 0);
        // A symbolic link to a file in the same folder. It is skipped although its target is
        // harmless and would be readable.
        QVERIFY(QFile::link(trip + "/a/x.jpg", trip + "/link.jpg"));
        QList<std::pair<qint64, qint64>> seen;
        const QStringList skipped
            = runTask(m_client->uploadFolder(trip, kHome + "/Download/", [&seen](qint64 d, qint64 t) {
                  seen.append({ d, t });
              }));
        // The FIFO and the link. They are returned to the caller and do not make the upload fail.
        QCOMPARE(skipped.size(), 2);
        QCOMPARE(tree(m_server->local(kHome + "/Download")),
            (QStringList { "Trip", "Trip/a", "Trip/a/x.jpg", "Trip/back\\slash.txt", "Trip/empty" }));
        QCOMPARE(readAll(m_server->local(kHome + "/Download/Trip/back\\slash.txt")), QByteArray("b"));
        // The total counts file content: one byte of x.jpg and one of back\slash.txt give 2. The
        // link and the FIFO add nothing, nor do the folders.
        QCOMPARE(seen.last(), (std::pair<qint64, qint64> { 2, 2 }));

        const QString bare = m_local->filePath(QStringLiteral("Bare"));
        QVERIFY(QDir().mkpath(bare));
        // An empty folder is uploaded like any other, with nothing skipped.
        QCOMPARE(runTask(m_client->uploadFolder(bare, kHome)), QStringList());
        QVERIFY(QFileInfo(m_server->local(kHome + "/Bare")).isDir());
    }

    // A refusal that comes before the body is through is the outcome, not a
    // broken connection.
    void earlyAnswerToAnUpload()
    {
        m_server->setSwitch("early-upload", "1");
        m_server->setSwitch("status-upload", "507");
        const QString local = m_local->filePath(QStringLiteral("big.bin"));
        // 24 MiB, so that most of the body is still to be sent when the server gives its answer.
        writeFile(local, patterned(24 << 20));
        bool network = false;
        QString failure;
        try {
            runTask(m_client->upload(local, kHome), 20000);
        } catch (const NetworkException &error) {
            network = true;
            failure = errorText(error);
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        // The status has to win over the write error that follows when the server stops reading.
        QCOMPARE(failure, QStringLiteral("Exception: upload failed: HTTP 507"));
        QVERIFY(!network);
    }

    // A phone that accepts and never answers, or sends a head and a few bytes
    // and then nothing: every request ends with a time-out, within its bound.
    void everyWaitHasABound_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::newRow("accepts, never answers") << QByteArray("freeze");
        QTest::newRow("head, a few bytes, then nothing") << QByteArray("stall");
    }

    void everyWaitHasABound()
    {
        QFETCH(QByteArray, setting);
        // The phone file exists, so neither the download nor the size query can end early as not
        // found.
        m_server->writePhoneFile(kHome + "/f.bin", patterned(1 << 20));
        const QString local = m_local->filePath(QStringLiteral("u.bin"));
        writeFile(local, patterned(1 << 20));
        if (setting == "freeze") {
            m_server->setSwitch("freeze", "1");
        } else {
            // The value is how much of the body is sent before the server falls silent, which
            // gives the "few bytes" of this row.
            for (const char *endpoint : { "ping", "list", "download", "upload", "stat" })
                m_server->setSwitch(QStringLiteral("stall-") + endpoint, "3");
        }

        // What became of one request. The flag is set last, so the time and the failure are final
        // once it is true.
        struct Outcome {
            bool ended = false;
            qint64 ms = 0;
            QString failure;
        };
        QElapsedTimer clock;
        clock.start();
        Outcome ping, list, download, upload, stat;
        // Runs a task and notes when and how it failed. The task is taken by value and so lives in
        // the coroutine's own frame; the outcome is a reference and has to outlive the wait.
        const auto follow = [&clock](Outcome &outcome, auto task) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (const NetworkException &error) {
                outcome.failure = errorText(error);
            } catch (const std::exception &error) {
                // An error of another type is kept with a prefix, so the checks below print it
                // instead of losing it in an unfinished coroutine.
                outcome.failure = QStringLiteral("not a network failure: ") + errorText(error);
            }
            outcome.ms = clock.elapsed();
            outcome.ended = true;
        };
        // Answers of queries that never fail, kept for the checks below.
        const auto answer = [&clock](Outcome &outcome, auto &result, auto task) -> QCoro::Task<void> {
            result = co_await std::move(task);
            outcome.ms = clock.elapsed();
            outcome.ended = true;
        };
        // Both start with the opposite of what is expected, so a result that was not written
        // cannot pass.
        bool alive = true;
        qint64 size = 0;
        // The five requests are started one after the other without waiting, so their time limits
        // run side by side and the test takes about as long as the longest one.
        auto pinging = answer(ping, alive, m_client->ping());
        auto listing = follow(list, m_client->list(kHome));
        auto downloading = follow(download, m_client->download(kHome + "/f.bin", dest()));
        auto uploading = follow(upload, m_client->upload(local, kHome));
        auto sizing = answer(stat, size, m_client->statSize(kHome + "/f.bin"));
        // 45 seconds leaves room beyond the longest bound checked below, 33 seconds, so a slow
        // request is reported by its own check.
        QVERIFY(
            spinUntil([&] { return ping.ended && list.ended && download.ended && upload.ended && stat.ended; }, 45000));
        QVERIFY(!alive);
        // Each bound is the client's limit plus some slack for a busy machine: 4 s for ping, 15 s
        // for list and stat, 30 s for the transfers.
        QVERIFY(ping.ms < 4000 + 2000);
        QCOMPARE(size, qint64(-1));
        QVERIFY(stat.ms < 15000 + 2000);
        QVERIFY2(list.failure.contains("Timed out"), qPrintable(list.failure));
        QVERIFY(list.ms < 15000 + 2000);
        for (const Outcome *transfer : { &download, &upload }) {
            QVERIFY2(transfer->failure.contains("Timed out"), qPrintable(transfer->failure));
            QVERIFY(transfer->ms < 30000 + 3000);
        }
        QCOMPARE(tree(dest()), QStringList());
    }

    // A time-out names the time really waited, also on a kept-alive
    // connection (where curl's connect time reads 0), and is told apart
    // from a phone that went away.
    void timeOutNamesTheTimeWaited_data()
    {
        QTest::addColumn<bool>("reused");
        QTest::newRow("new connection, no answer") << false;
        QTest::newRow("kept-alive connection hangs") << true;
    }

    void timeOutNamesTheTimeWaited()
    {
        QFETCH(bool, reused);
        // Connecting and answering have separate limits, far enough apart that the measured time
        // shows which one ended the request.
        WirelessClient client(m_server->baseUrl(), kPin, { .connectMs = 300, .requestMs = 1500 });
        // A first listing that succeeds leaves an open connection behind, which the second one
        // then uses.
        if (reused)
            runTask(client.list(kHome));
        m_server->setSwitch("freeze", "1");
        QElapsedTimer clock;
        clock.start();
        QString failure;
        // Stays empty if no network error is thrown, and the comparison below then fails.
        std::optional<NetworkException::Kind> kind;
        try {
            runTask(client.list(kHome));
        } catch (const NetworkException &error) {
            kind = error.kind();
            failure = errorText(error);
        }
        const qint64 waited = clock.elapsed();
        QCOMPARE(kind, std::optional(NetworkException::Kind::timedOut));
        const QRegularExpressionMatch said
            = QRegularExpression("^Exception: Timed out: the phone did not answer within ([0-9.]+) s$").match(failure);
        QVERIFY2(said.hasMatch(), qPrintable(failure));
        // The lower bound is 50 ms under the limit to allow for timer rounding. It also shows that
        // the 300 ms connect limit was not the one that struck.
        QVERIFY2(waited >= 1450 && waited < 3000, qPrintable(QString::number(waited)));
        // The seconds in the message are turned back into milliseconds: "1.5" becomes 1500 and may
        // differ from the measured wait by 300 at most.
        QVERIFY2(std::abs(said.captured(1).toDouble() * 1000 - double(waited)) <= 300,
            qPrintable(QStringLiteral("%1 after %2 ms").arg(failure).arg(waited)));
    }

    // The phone packs a folder before its archive's first byte: that wait is
    // bounded by the archive wait (and Cancel), not by the stall limit, which
    // counts again once bytes flow.
    void archiveWaits_data()
    {
        QTest::addColumn<QByteArrayList>("switches");
        QTest::addColumn<int>("archiveWaitMs");
        QTest::addColumn<int>("cancelAfterMs");
        QTest::addColumn<QString>("expected"); // empty: the folder arrives
        QTest::addColumn<int>("boundMs"); // the spell the failure names, from here to 350 ms more
        // The first byte comes after 1500 ms, five times the stall limit of 300 ms, yet well
        // within the archive wait, so the folder must arrive.
        QTest::newRow("packed for longer than the stall limit")
            << QByteArrayList { "delay-zip=1500" } << 60000 << 0 << QString() << 0;
        // The opposite case: some bytes arrive and then nothing, so the stall limit applies again
        // although the archive wait is a full minute.
        QTest::newRow("stops once bytes flow") << QByteArrayList { "stall-zip=100" } << 60000 << 0
                                               << "Exception: Timed out: the phone sent nothing for" << 300;
        // The phone would need 5000 ms but the archive wait is 800 ms, so the message must name a
        // time between 800 and 1150 ms.
        QTest::newRow("not begun within the archive wait")
            << QByteArrayList { "delay-zip=5000" } << 800 << 0
            << "Exception: Timed out: the phone did not answer within" << 800;
        // Nothing has arrived when the cancel comes at 400 ms, so the wait itself has to be
        // interruptible and not just the copying.
        QTest::newRow("cancelled while the phone packs")
            << QByteArrayList { "delay-zip=5000" } << 60000 << 400 << "Exception: Cancelled" << 0;
    }

    void archiveWaits()
    {
        QFETCH(QByteArrayList, switches);
        QFETCH(int, archiveWaitMs);
        QFETCH(int, cancelAfterMs);
        QFETCH(QString, expected);
        QFETCH(int, boundMs);
        m_server->writePhoneFile(kHome + "/DCIM/a.jpg", patterned(64 << 10));
        for (const QByteArray &setting : switches) {
            const qsizetype eq = setting.indexOf('=');
            m_server->setSwitch(QString::fromLatin1(setting.left(eq)), setting.mid(eq + 1));
        }
        SaveOptions options;
        // In order: the cancel token, the stall limit of 300 ms that is the same for all rows, and
        // the archive wait of the row.
        options.control = { std::make_shared<CancelToken>(), std::chrono::milliseconds(300),
            std::chrono::milliseconds(archiveWaitMs) };
        // The token is captured by value, so the timer does not depend on the options still being
        // there.
        if (cancelAfterMs > 0)
            QTimer::singleShot(cancelAfterMs, [token = options.control.cancel] { token->cancel(); });
        QElapsedTimer clock;
        clock.start();
        const QString failure = failureOf(m_client->downloadDir(kHome + "/DCIM", dest(), options));
        QVERIFY2(expected.isEmpty() ? failure.isEmpty() : failure.startsWith(expected), qPrintable(failure));
        if (boundMs > 0) {
            // Reads the seconds at the end of the message. If the pattern does not match, the
            // capture is empty, converts to 0 and fails the lower bound.
            const double named = QRegularExpression(" ([0-9.]+) s$").match(failure).captured(1).toDouble() * 1000;
            QVERIFY2(named >= boundMs && named <= boundMs + 350, qPrintable(failure));
        }
        if (expected.isEmpty()) {
            QCOMPARE(tree(dest()), (QStringList { "DCIM", "DCIM/a.jpg" }));
            QCOMPARE(readAll(dest() + "/DCIM/a.jpg"), patterned(64 << 10));
        } else {
            // Well under the 5000 ms the server would need, so the client has given up by itself
            // and not waited for the answer.
            QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(tree(dest()), QStringList());
        }
    }

    void uploadSendsTheFileWithItsLength()
    {
        const QByteArray content = patterned((2 << 20) + 17);
        const QString local = m_local->filePath(QStringLiteral("clip.bin"));
        writeFile(local, content);
        runTask(m_client->upload(local, kHome));
        QVERIFY(readAll(m_server->local(kHome + "/clip.bin")) == content);
        const QJsonObject request = m_server->requests().value(0);
        // The length is announced up front, and the check after it confirms that the body is not
        // sent chunked.
        QCOMPARE(
            CompanionServer::headerValues(request, "content-length"), QStringList { QString::number(content.size()) });
        QCOMPARE(CompanionServer::headerValues(request, "transfer-encoding"), QStringList());
        // Counted by the server from what arrived, so it confirms the header and does not repeat
        // it.
        QCOMPARE(request.value("bodyLength").toInteger(), qint64(content.size()));

        // A file that is not there fails with its name in the message.
        QVERIFY(failureOf(m_client->upload(m_local->filePath("missing.bin"), kHome)).contains("missing.bin"));
    }

    // However the server frames its answer, only the status counts.
    void uploadAnswerFraming_data()
    {
        QTest::addColumn<QByteArrayList>("switches");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chunked") << QByteArrayList { "chunked-upload", "body-upload=stored, thank you" } << QString();
        QTest::newRow("chunked error") << QByteArrayList { "chunked-upload", "status-upload=507" }
                                       << "Exception: upload failed: HTTP 507";
        // An answer that breaks off counts as incomplete and fails the upload, although its status
        // was good.
        QTest::newRow("cut short") << QByteArrayList { "body-upload=stored, thank you", "cut-upload=4" }
                                   << "Exception: Connection closed before a full response";
    }

    void uploadAnswerFraming()
    {
        QFETCH(QByteArrayList, switches);
        QFETCH(QString, expected);
        for (const QByteArray &setting : switches) {
            // A setting without an equals sign is a plain flag and is switched on with the value
            // 1.
            const qsizetype eq = setting.indexOf('=');
            m_server->setSwitch(QString::fromLatin1(eq < 0 ? setting : setting.left(eq)),
                eq < 0 ? QByteArray("1") : setting.mid(eq + 1));
        }
        const QString local = m_local->filePath(QStringLiteral("u.bin"));
        writeFile(local, patterned(100000));
        QCOMPARE(failureOf(m_client->upload(local, kHome)), expected);
        // A ping on the same client afterwards shows that an odd or broken answer does not spoil
        // the next request.
        QVERIFY(runTask(m_client->ping()));
    }

    void chunkedDownload()
    {
        const QByteArray body = patterned(100003);
        // A chunked answer carries no length, so the client has to find the end from the chunks
        // and cannot compare with an announced size.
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
        // The answer would take 20 s, longer than the 5 s allowed below, so the request can only
        // end in time through close().
        m_server->setSwitch("delay-" + endpoint, "20000");
        const QString local = m_local->filePath(QStringLiteral("u.bin"));
        writeFile(local, patterned(1 << 20));
        // Runs from the event loop while the request is being awaited, as a close from the user
        // interface would.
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
            // An abort by close() has the kind "other", which keeps it apart from a time-out or a
            // lost connection.
            failed = error.kind() == NetworkException::Kind::other;
        }
        QVERIFY(failed);
        QVERIFY(elapsed.elapsed() < 5000);
        // A closed client stays closed: ping gives false as usual, and other calls fail at once or
        // later but do not succeed.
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
        QTest::newRow("download, closed mid-body") << "download-cut";
    }

    void droppedConnectionIsANetworkFailure()
    {
        QFETCH(QString, endpoint);
        // This is not an endpoint of its own. It picks the cut in place of the drop, and the
        // request is then an ordinary download: of the four bytes of "data" two arrive.
        if (endpoint == "download-cut") {
            m_server->setSwitch("cut-download", "2");
            endpoint = "download";
        } else {
            m_server->setSwitch("drop-" + endpoint, "1");
        }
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
            // The kind must not be "other", the one a closed client reports, since here the
            // connection was lost from the far side.
            network = error.kind() != NetworkException::Kind::other;
        }
        QVERIFY(network);
        // Only the download rows could write here, and for them neither the file nor a part of it
        // may remain.
        QCOMPARE(tree(dest()), QStringList());
    }

    // A download ended half-way, by its cancel token, by close() or by the
    // client going away (as at quit), ends at once and leaves no file behind.
    void downloadEndedHalfWay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("client closed") << "close";
        QTest::newRow("client destroyed") << "destroy";
    }

    void downloadEndedHalfWay()
    {
        QFETCH(QString, how);
        m_server->writePhoneFile(kHome + "/big.bin", patterned(3 << 20));
        // The server stops after 1 MiB of 3, so the download is under way for as long as the test
        // needs and cannot complete.
        m_server->setSwitch("stall-download", QByteArray::number(1 << 20));
        auto cancel = std::make_shared<CancelToken>();
        bool ending = false;
        SaveOptions options;
        options.control.cancel = cancel;
        options.progress = [&](qint64 done, qint64) {
            // Reports of 0 bytes are passed over. The exchange returns the old value, so the first
            // report with bytes goes on and later ones leave here.
            if (done == 0 || std::exchange(ending, true))
                return;
            // Put off to the event loop, because the callback is called from within the client,
            // and destroying the client at that point would pull it away under its own feet.
            QTimer::singleShot(0, [&] {
                if (how == "cancel")
                    cancel->cancel();
                else if (how == "close")
                    m_client->close();
                else
                    m_client.reset();
            });
        };
        QElapsedTimer clock;
        clock.start();
        QString failure;
        bool cancelled = false;
        bool network = false;
        try {
            runTask(m_client->download(kHome + "/big.bin", dest(), options), 10000);
        } catch (const CancelledException &) {
            cancelled = true;
        } catch (const NetworkException &error) {
            // Closing and destroying the client look the same to the waiting caller: a network
            // error of the kind "other".
            network = error.kind() == NetworkException::Kind::other;
            failure = errorText(error);
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        // Shows that bytes had moved and the ending was triggered, so the download did not fail
        // earlier for another reason.
        QVERIFY(ending);
        QVERIFY2(how == "cancel" ? cancelled : network, qPrintable(failure));
        // Half the time limit given to runTask(), so an ending that waits for a time-out is not
        // taken for a prompt one.
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(tree(dest()), QStringList());
    }
};

QTEST_GUILESS_MAIN(WirelessClientTest)
#include "tst_wireless_client.moc"
