#include "core/errors/errors.h"
#include "data/adb/platform_tools_installer.h"
#include "data/settings/settings_service.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <zip.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every path below `root`, relative and sorted.
QStringList tree(const QString &root)
{
    QStringList out;
    QDirIterator it(
        root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

struct Run {
    QString path;
    QString error;
    QList<double> progress;
};

Run install(const QUrl &url, const QString &destination)
{
    Run run;
    PlatformToolsInstaller installer(url, destination);
    try {
        run.path = test::runTask(installer.install([&run](double p) { run.progress << p; }), 20000);
    } catch (const std::exception &e) {
        run.error = errorText(e);
    }
    return run;
}

} // namespace

class PlatformToolsInstallerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void notFoundReportsTheStatusAndNoProgress()
    {
        HttpServer server;
        QTemporaryDir root;
        const QString destination = root.filePath(QStringLiteral("support"));
        const Run run = install(server.url("/missing.zip"), destination);
        QCOMPARE(run.error, QStringLiteral("Exception: Download failed: HTTP 404"));
        QVERIFY(run.progress.isEmpty());
        QVERIFY(!QFileInfo::exists(destination + QStringLiteral("/platform-tools")));
    }

    void progress_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("announced length gives fractions") << false;
        QTest::newRow("chunked without length gives -1") << true;
    }

    void progress()
    {
        QFETCH(bool, chunked);
        HttpServer server;
        const QByteArray archive = makeZip(toolsArchive("v1", QStringLiteral("a.so")));
        server.set("/tools.zip", { 200, archive, chunked, {} });
        QTemporaryDir root;
        const Run run = install(server.url("/tools.zip"), root.path());
        QCOMPARE(run.error, QString());
        QVERIFY2(run.progress.size() >= 2, "the body came in several pieces");
        if (chunked) {
            for (double p : run.progress)
                QCOMPARE(p, -1.0);
        } else {
            for (qsizetype i = 1; i < run.progress.size(); ++i)
                QVERIFY(run.progress[i] > run.progress[i - 1]);
            QVERIFY(run.progress.first() > 0.0);
            QCOMPARE(run.progress.last(), 1.0);
        }
    }

    void installsAnExecutableAdbTwiceOver()
    {
        HttpServer server;
        server.set("/v1.zip", { 200, makeZip(toolsArchive("v1", QStringLiteral("old.so"))), false, {} });
        server.set("/v2.zip", { 200, makeZip(toolsArchive("v2", QStringLiteral("new.so"))), true, {} });
        QTemporaryDir root;
        const QString destination = root.filePath(QStringLiteral("Application Support/Tarnwick"));
        const QString adb = destination + QStringLiteral("/platform-tools/adb");

        const Run first = install(server.url("/v1.zip"), destination);
        QCOMPARE(first.error, QString());
        QCOMPARE(first.path, adb);
        QVERIFY(QFileInfo(adb).isExecutable());
        QCOMPARE(readAll(adb), QByteArray("#!/bin/sh\necho v1\n"));

        const Run second = install(server.url("/v2.zip"), destination);
        QCOMPARE(second.error, QString());
        QCOMPARE(second.path, adb);
        QVERIFY(QFileInfo(adb).isExecutable());
        QCOMPARE(readAll(adb), QByteArray("#!/bin/sh\necho v2\n"));
        QCOMPARE(readAll(destination + QStringLiteral("/platform-tools/NOTICE.txt")), QByteArray("notice v2"));
        // The new version replaces the folder whole: no staging left, no file of the old one.
        QCOMPARE(tree(destination),
            (QStringList { "platform-tools", "platform-tools/NOTICE.txt", "platform-tools/adb", "platform-tools/lib64",
                "platform-tools/lib64/new.so" }));
    }

    void entriesOutsideTheToolsFolderAreNotWritten()
    {
        HttpServer server;
        QTemporaryDir root;
        const QString destination = root.filePath(QStringLiteral("deep/support"));
        QDir(root.path()).mkpath(QStringLiteral("deep/support"));
        const QString absoluteTarget = root.filePath(QStringLiteral("absolute-escape"));
        QList<ZipEntry> entries = toolsArchive("v1", QStringLiteral("a.so"));
        entries += { { QStringLiteral("../escape-1"), "x" }, { QStringLiteral("platform-tools/../../escape-2"), "x" },
            { QStringLiteral("platform-tools/../../escape-3/"), {} },
            { QStringLiteral("platform-tools/..\\..\\escape-4"), "x" }, { absoluteTarget, "x" },
            { QStringLiteral("platform-tools/../beside-the-tools.db"), "x" } };
        server.set("/evil.zip", { 200, makeZip(entries), false, {} });

        const Run run = install(server.url("/evil.zip"), destination);
        QCOMPARE(run.error, QString());
        QCOMPARE(tree(root.path()),
            (QStringList { "deep", "deep/support", "deep/support/platform-tools",
                "deep/support/platform-tools/NOTICE.txt", "deep/support/platform-tools/adb",
                "deep/support/platform-tools/lib64", "deep/support/platform-tools/lib64/a.so" }));
    }

    void aBadArchiveChangesNothingInstalled_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("no adb inside") << makeZip(
            { { QStringLiteral("platform-tools/fastboot"), "f" }, { QStringLiteral("adb"), "top-level" } })
                                       << QStringLiteral(
                                              "Exception: The downloaded archive does not contain platform-tools/adb");
        QTest::newRow("not an archive") << QByteArray("<html>captive portal</html>")
                                        << QStringLiteral("Exception: Could not read the platform tools archive: ");
    }

    void aBadArchiveChangesNothingInstalled()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        HttpServer server;
        server.set("/good.zip", { 200, makeZip(toolsArchive("v1", QStringLiteral("a.so"))), false, {} });
        server.set("/bad.zip", { 200, body, false, {} });
        QTemporaryDir root;
        QCOMPARE(install(server.url("/good.zip"), root.path()).error, QString());
        const QStringList before = tree(root.path());

        const Run run = install(server.url("/bad.zip"), root.path());
        QVERIFY2(run.error.startsWith(error), qPrintable(run.error));
        QCOMPARE(tree(root.path()), before);
        QCOMPARE(readAll(root.filePath(QStringLiteral("platform-tools/adb"))), QByteArray("#!/bin/sh\necho v1\n"));
    }

    void onlySafeAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("start"); // a path on the server, or a whole address
        QTest::addColumn<QString>("error"); // empty: installs
        QTest::addColumn<QList<QByteArray>>("requested");
        QTest::newRow("redirect within 127.0.0.1 is followed")
            << "/hop" << QString() << QList<QByteArray> { "/hop", "/good.zip" };
        QTest::newRow("redirect to another plain-HTTP host is refused")
            << "/downgrade"
            << "Exception: Download refused: redirect to http://localhost:PORT/good.zip is not an HTTPS address"
            << QList<QByteArray> { "/downgrade" };
        QTest::newRow("plain HTTP to a host name is refused before asking")
            << "http://localhost:PORT/good.zip"
            << "Exception: Download refused: http://localhost:PORT/good.zip is not an HTTPS address"
            << QList<QByteArray> {};
        QTest::newRow("other schemes are refused")
            << "ftp://127.0.0.1:PORT/good.zip"
            << "Exception: Download refused: ftp://127.0.0.1:PORT/good.zip is not an HTTPS address"
            << QList<QByteArray> {};
    }

    void onlySafeAddressesAreFetched()
    {
        QFETCH(QString, start);
        QFETCH(QString, error);
        QFETCH(QList<QByteArray>, requested);
        HttpServer server;
        const QString port = QString::number(server.port());
        server.set("/good.zip", { 200, makeZip(toolsArchive("v1", QStringLiteral("a.so"))), false, {} });
        server.set("/hop", { 302, {}, false, server.url("/good.zip").toEncoded() });
        server.set("/downgrade", { 302, {}, false, "http://localhost:" + port.toUtf8() + "/good.zip" });
        start.replace(QStringLiteral("PORT"), port);
        error.replace(QStringLiteral("PORT"), port);
        QTemporaryDir root;
        const Run run
            = install(start.startsWith(QLatin1Char('/')) ? server.url(start.toUtf8()) : QUrl(start), root.path());
        QCOMPARE(run.error, error);
        QCOMPARE(server.requested(), requested);
        QCOMPARE(QFileInfo(root.filePath(QStringLiteral("platform-tools/adb"))).isFile(), error.isEmpty());
    }

    void unreachableServerFailsWithTheClientsError()
    {
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
            closedPort = probe.serverPort();
        }
        QTemporaryDir root;
        const Run run = install(QUrl(QStringLiteral("http://127.0.0.1:%1/x.zip").arg(closedPort)), root.path());
        QVERIFY2(run.error.startsWith(QStringLiteral("Exception: ")) && run.error.size() > 11, qPrintable(run.error));
        QVERIFY(run.progress.isEmpty());
    }

    void addressComesFromTheSettings()
    {
        QTemporaryDir dir;
        SettingsService settings(
            std::make_unique<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat));
        const QUrl official = PlatformToolsInstaller::officialDownloadUrl();
        QCOMPARE(official.scheme(), QStringLiteral("https"));
        QVERIFY(official.path().endsWith(
            QStringLiteral("/android/repository/") + PlatformToolsInstaller::archiveFileName()));
#if defined(Q_OS_LINUX)
        QCOMPARE(PlatformToolsInstaller::archiveFileName(), QStringLiteral("platform-tools-latest-linux.zip"));
#elif defined(Q_OS_MACOS)
        QCOMPARE(PlatformToolsInstaller::archiveFileName(), QStringLiteral("platform-tools-latest-darwin.zip"));
#endif
        QCOMPARE(PlatformToolsInstaller::fromSettings(settings).downloadUrl(), official);
        test::runTask(settings.setPlatformToolsUrl(QStringLiteral("http://127.0.0.1:9/t.zip")));
        QCOMPARE(PlatformToolsInstaller::fromSettings(settings).downloadUrl(),
            QUrl(QStringLiteral("http://127.0.0.1:9/t.zip")));
        QCOMPARE(PlatformToolsInstaller::fromSettings(settings).destination(),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    }
};

QTEST_GUILESS_MAIN(PlatformToolsInstallerTest)
#include "tst_platform_tools_installer.moc"
