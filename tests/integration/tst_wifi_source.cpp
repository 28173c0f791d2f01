#include "companion_fixture.h"
#include "data/remote/wifi_source.h"
#include "data/wireless/wireless_client.h"
#include "support/browser_fixture.h"

#include <QTest>
#include <QUrlQuery>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
QString endpointOf(const QJsonObject &request)
{
    return request.value(QStringLiteral("target")).toString().section(QLatin1Char('?'), 0, 0);
}
} // namespace

class WifiSourceTest : public QObject {
    Q_OBJECT
private slots:
    void pushDirCreatesEachParentBeforeItsFiles()
    {
        CompanionServer server;
        QVERIFY(server.start());
        auto client = std::make_shared<WirelessClient>(server.baseUrl(), QStringLiteral("1234"));
        QTemporaryDir local;
        writeFile(local.path() + QStringLiteral("/Trip/a/x.jpg"), "x-bytes");
        writeFile(local.path() + QStringLiteral("/Trip/y.txt"), "y-bytes");
        QDir().mkpath(server.local(QStringLiteral("/storage/emulated/0/Download")));

        WifiSource source(client);
        QCOMPARE(source.trashDir(), QStringLiteral("/storage/emulated/0/.AndroidTarnwickTrash"));
        const FileEntry trip{local.path() + QStringLiteral("/Trip"), QStringLiteral("Trip"), true, FileLocation::computer, -1, std::nullopt};
        QList<TransferProgress> records;
        // Named, so the coroutine's captures outlive it.
        const auto consume = [&]() -> QCoro::Task<void> {
            auto progress = source.push(trip, QStringLiteral("/storage/emulated/0/Download/"), {});
            for (auto it = co_await progress.begin(); it != progress.end(); co_await ++it)
                records.append(*it);
        };
        runTask(consume());
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].fraction, -1.0);
        QCOMPARE(records[0].message, QStringLiteral("Uploading Trip…"));
        QVERIFY(!records[0].done);
        QVERIFY(records[1] == TransferProgress::finished());
        QCOMPARE(readFile(server.local(QStringLiteral("/storage/emulated/0/Download/Trip/a/x.jpg"))), QByteArray("x-bytes"));
        QCOMPARE(readFile(server.local(QStringLiteral("/storage/emulated/0/Download/Trip/y.txt"))), QByteArray("y-bytes"));

        const QList<QJsonObject> requests = server.requests();
        int uploads = 0;
        for (qsizetype i = 0; i < requests.size(); ++i) {
            if (endpointOf(requests[i]) != QStringLiteral("/upload"))
                continue;
            ++uploads;
            QVERIFY(i > 0);
            QCOMPARE(endpointOf(requests[i - 1]), QStringLiteral("/mkdir"));
        }
        QCOMPARE(uploads, 2);
    }

    void emptyFolderSendsNothingAndFailuresEndTheWalk()
    {
        CompanionServer server;
        QVERIFY(server.start());
        auto client = std::make_shared<WirelessClient>(server.baseUrl(), QStringLiteral("1234"));
        QTemporaryDir local;
        QDir().mkpath(local.path() + QStringLiteral("/Empty"));
        runTask(WifiSource::pushDir(client, local.path() + QStringLiteral("/Empty"), QStringLiteral("/storage/emulated/0/")));
        QVERIFY(server.requests().isEmpty());

        writeFile(local.path() + QStringLiteral("/Full/one.txt"), "1");
        writeFile(local.path() + QStringLiteral("/Full/two.txt"), "2");
        server.setSwitch(QStringLiteral("status-mkdir"), "500");
        try {
            runTask(WifiSource::pushDir(client, local.path() + QStringLiteral("/Full"), QStringLiteral("/storage/emulated/0/")));
            QFAIL("no error");
        } catch (const AppException &e) {
            QVERIFY2(e.message().contains(QStringLiteral("failed: HTTP 500")), qPrintable(e.message()));
        }
        QCOMPARE(server.requests().size(), 1); // the first failing request ends it
    }
};

QTEST_GUILESS_MAIN(WifiSourceTest)
#include "tst_wifi_source.moc"
