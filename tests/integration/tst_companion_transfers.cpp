#include "companion_fixture.h"
#include "data/remote/wifi_source.h"
#include "features/browser/browser_providers.h"
#include "features/browser/mirror/mirror_controller.h"
#include "features/browser/transfers/transfer_controller.h"
#include "features/trash/trash_controller.h"
#include "features/wireless_client/wireless_providers.h"
#include "support/browser_fixture.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPin = QStringLiteral("4821");
const QString kPhoneBatch = QStringLiteral("/storage/emulated/0/batch");

// The main window's transfers with a companion phone selected: a folder
// "batch" on the computer pane and the phone pane in kPhoneBatch.
struct Bench {
    FakeAdb adb; // no phone on it
    CompanionServer server { kPin };
    std::unique_ptr<BrowserFixture> graph;

    Bench()
    {
        QDir().mkpath(phone());
        graph = std::make_unique<BrowserFixture>();
        QDir().mkpath(computer());
    }
    QString phone() const { return server.local(kPhoneBatch); }
    QString computer() const { return graph->home.path() + QStringLiteral("/batch"); }
    TransferController &transfers() { return graph->container.get<TransferController>(); }

    bool open()
    {
        if (!server.start() || !graph->settle()) {
            qWarning("no server or no settled graph");
            return false;
        }
        const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
        runTask(graph->container.get<WirelessConnectionController>().connect(host, kPin));
        graph->container.get<SelectedDeviceId>().choose(QStringLiteral("wifi:") + host);
        if (!spinUntil([this] {
                return std::dynamic_pointer_cast<const WifiSource>(
                           graph->container.get<SelectedSourceProvider>().value())
                    != nullptr;
            })) {
            qWarning("the companion phone was not selected");
            return false;
        }
        runTask(graph->computer().navigate(computer()));
        runTask(graph->device().navigate(kPhoneBatch + QLatin1Char('/')));
        return !graph->device().value().error.has_value();
    }
};

} // namespace

class CompanionTransfersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The bar's Cancel stops a companion move mid-file: the finished item
    // stays moved, the cut-off one leaves nothing on the far side and keeps
    // its original, the rest is never touched.
    void cancelMidFile_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::newRow("from the phone") << true;
        QTest::newRow("to the phone") << false;
    }

    void cancelMidFile()
    {
        QFETCH(bool, pull);
        Bench bench;
        const QString from = pull ? bench.phone() : bench.computer();
        const QString to = pull ? bench.computer() : bench.phone();
        writeFile(from + "/done.bin", QByteArray(1000, 'd'));
        writeFile(from + "/big.bin", QByteArray(4 << 20, 'b'));
        writeFile(from + "/never.bin", QByteArray(1000, 'n'));
        QVERIFY(bench.open());
        // The big one stops half-way, so Cancel finds it under way.
        bench.server.setSwitch(
            pull ? QStringLiteral("stall-download") : QStringLiteral("hold-upload"), QByteArray::number(2 << 20));
        PaneController &source = pull ? bench.graph->device() : bench.graph->computer();
        const QList<FileEntry> entries { entryNamed(source, "done.bin"), entryNamed(source, "big.bin"),
            entryNamed(source, "never.bin") };
        TransferController &transfers = bench.transfers();
        bool sawBytes = false;
        connect(&transfers, &state::HolderBase::changed, this, [&] {
            if (transfers.isBusy() && transfers.value()->index == 2 && transfers.value()->bytesDone > 1000) {
                sawBytes = true;
                transfers.cancel();
            }
        });
        runTask(pull ? transfers.pullToComputer(entries, true) : transfers.pushToDevice(entries, true), 30000);
        QVERIFY(sawBytes);
        QVERIFY(transfers.value()->cancelled);
        QCOMPARE(transfers.statusText(), QStringLiteral("Cancelled after 1 of 3"));
        // The phone's staging folder goes by a request of its own.
        QVERIFY(spinUntil([&] { return snapshot(to).keys() == QStringList { "done.bin" }; }, 5000));
        QVERIFY(QFile::exists(from + "/big.bin"));
        QVERIFY(QFile::exists(from + "/never.bin"));
        QVERIFY(!QFile::exists(from + "/done.bin"));
    }

    // A phone whose listing names items elsewhere (climbing out, absolute,
    // with a slash, or under another item's path) cannot have them copied
    // there, by a copy of the whole folder or by a mirror of it: the pane
    // shows the folder without them, the log says what was left out, and
    // nothing lands outside the chosen folder.
    void hostileNamesStayOutOfTheComputer_data()
    {
        QTest::addColumn<bool>("mirror");
        QTest::newRow("copy") << false;
        QTest::newRow("Phone → Computer mirror") << true;
    }

    void hostileNamesStayOutOfTheComputer()
    {
        QFETCH(bool, mirror);
        Bench bench;
        writeFile(bench.phone() + "/good.bin", "good bytes");
        writeFile(bench.phone() + "/payload.bin", "phone bytes");
        writeFile(bench.phone() + "/sub/deep.bin", "deep bytes");
        const QString chosen = bench.computer() + "/inner";
        QVERIFY(QDir().mkpath(chosen));
        QVERIFY(bench.open());
        const QString home = bench.graph->home.path();
        const auto item = [](const QString &name, const QString &path, qint64 size) {
            return QJsonObject { { "name", name }, { "path", path }, { "isDir", false }, { "size", size } };
        };
        const QJsonArray listing {
            item("good.bin", kPhoneBatch + "/good.bin", 10),
            item("../../up.bin", kPhoneBatch + "/payload.bin", 11),
            item(home + "/abs.bin", kPhoneBatch + "/payload.bin", 11),
            item("sub/deep.bin", kPhoneBatch + "/sub/deep.bin", 10),
            item("renamed.bin", kPhoneBatch + "/sub/deep.bin", 10),
        };
        bench.server.setSwitch(QStringLiteral("body-list"), QJsonDocument(listing).toJson());
        for (int refused = 0; refused < 4; ++refused)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Left out of the listing of ")));
        runTask(bench.graph->computer().navigate(chosen));
        runTask(bench.graph->device().refresh());
        QCOMPARE(entryNames(bench.graph->device()), QStringList { "good.bin" });

        TransferController &transfers = bench.transfers();
        if (mirror) {
            const std::unique_ptr<MirrorController> made = MirrorController::make(bench.graph->container);
            MirrorController &mirrors = *made;
            mirrors.start();
            mirrors.choose(MirrorController::PhoneToComputer);
            QVERIFY(spinUntil([&] { return mirrors.stage() == QLatin1String("confirm"); }));
            QCOMPARE(mirrors.plannedCount(), 1);
            mirrors.confirm();
            QVERIFY(spinUntil([&] { return transfers.value() && transfers.value()->done; }, 20000));
        } else {
            runTask(transfers.pullToComputer(bench.graph->device().value().entries), 20000);
        }
        QCOMPARE(transfers.statusText(), QStringLiteral("Done — 1 verified ✓"));
        QCOMPARE(snapshot(bench.computer()),
            (QMap<QString, QByteArray> { { "inner", "<dir>" }, { "inner/good.bin", "good bytes" } }));
        QVERIFY(!QFile::exists(home + "/up.bin"));
        QVERIFY(!QFile::exists(home + "/abs.bin"));
    }

    // A companion transfer that goes quiet is ended after the limit and tried
    // again, as an adb one is.
    void stallIsEndedAndRetried()
    {
        Bench bench;
        writeFile(bench.phone() + "/stuck.bin", QByteArray(300000, 's'));
        QVERIFY(bench.open());
        bench.server.setSwitch(QStringLiteral("stall-download"), "40");
        TransferController &transfers = bench.transfers();
        transfers.setStallLimit(std::chrono::milliseconds(1000));
        QStringList notes;
        connect(&transfers, &state::HolderBase::changed, this, [&] {
            if (transfers.value() && !transfers.value()->note.isEmpty()) {
                notes << transfers.value()->note;
                bench.server.clearSwitch(QStringLiteral("stall-download"));
            }
        });
        runTask(transfers.pullToComputer({ entryNamed(bench.graph->device(), "stuck.bin") }), 30000);
        QCOMPARE(transfers.statusText(), QStringLiteral("Done — 1 verified ✓"));
        QVERIFY(notes.contains(QStringLiteral("Retrying stuck.bin (2 of 3)…")));
        QCOMPARE(snapshot(bench.computer()), (QMap<QString, QByteArray> { { "stuck.bin", QByteArray(300000, 's') } }));
    }
};

QTEST_GUILESS_MAIN(CompanionTransfersTest)
#include "tst_companion_transfers.moc"
