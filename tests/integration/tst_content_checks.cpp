#include "features/browser/transfers/transfer_controller.h"
#include "features/trash/trash_controller.h"
#include "support/browser_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kPhone = QStringLiteral("P1");

// A phone whose "/sdcard/<phoneFolder>" faces the computer folder "batch".
struct Bench {
    FakeAdb fake;
    QString phoneDir;
    std::unique_ptr<BrowserFixture> graph;
    QString phoneFolder;
    explicit Bench(QString folder = QStringLiteral("batch"))
        : phoneFolder(std::move(folder))
    {
        phoneDir
            = fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        QDir().mkpath(phone());
        graph = std::make_unique<BrowserFixture>();
        QDir().mkpath(computer());
    }
    QString phone() const { return fake.storage(kPhone) + QLatin1Char('/') + phoneFolder; }
    QString computer() const { return graph->home.path() + QStringLiteral("/batch"); }
    TransferController &transfers() { return graph->container.get<TransferController>(); }
    void phoneLacks(const QStringList &tools) { writeFile(phoneDir + "/missing_tools", tools.join('\n').toUtf8()); }
    void androidVersion(const QString &sdk)
    {
        if (!sdk.isEmpty())
            writeFile(phoneDir + "/prop/ro.build.version.sdk", sdk.toUtf8());
    }
    bool open()
    {
        graph->trashController();
        if (!graph->settle())
            return false;
        runTask(graph->computer().navigate(computer()));
        runTask(graph->device().navigate(QStringLiteral("/sdcard/") + phoneFolder + QLatin1Char('/')));
        return true;
    }
    // The phone-side checksum commands run, one per phone folder.
    int hashRuns() const
    {
        int runs = 0;
        for (const QStringList &run : fake.log())
            runs += run.join(' ').contains(QStringLiteral("h=$("));
        return runs;
    }
    QString hashTool() const
    {
        for (const QStringList &run : fake.log()) {
            const QString line = run.join(' ');
            for (const char *tool : { "sha256sum", "md5sum" }) {
                if (line.contains(QStringLiteral("h=$(") + QLatin1String(tool)))
                    return QLatin1String(tool);
            }
        }
        return {};
    }
    // What the phone's media scanner was asked, one call a line.
    QList<QStringList> mediaScans() const
    {
        QList<QStringList> calls;
        for (const QByteArray &line : readFile(phoneDir + "/media_scans").split('\n')) {
            if (!line.isEmpty())
                calls << QVariant(QJsonDocument::fromJson(line).array().toVariantList()).toStringList();
        }
        return calls;
    }
    // Once the copy is in place and about to be compared, its bytes change
    // (the size stays): as a flaky cable or card would leave it.
    void spoilCopyBeforeItsCheck(const QString &copy)
    {
        QObject::connect(&transfers(), &state::HolderBase::changed, &transfers(), [this, copy] {
            const auto &state = transfers().value();
            if (!state || !state->note.startsWith(QStringLiteral("Comparing ")))
                return;
            QFile file(copy);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            QVERIFY(!bytes.isEmpty());
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
            QVERIFY(file.seek(0));
            QCOMPARE(file.write(bytes), bytes.size());
        });
    }
};

QByteArray photoBytes(char seed)
{
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(seed + i * 7 % 251);
    return bytes;
}

} // namespace

class ContentChecksTest : public QObject {
    Q_OBJECT
private slots:
    void moveKeepsAnOriginalWhoseCopyDiffers_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::addColumn<QStringList>("missing"); // tools the phone lacks
        QTest::addColumn<bool>("spoil");
        QTest::addColumn<QString>("tool"); // the phone's checksum command run
        QTest::addColumn<QString>("status");
        const QString differs = QStringLiteral("photo.jpg: the copy differs from the original; original kept");
        const QStringList md5Only { QStringLiteral("sha256sum") };
        for (const bool pull : { true, false }) {
            const char *way = pull ? "pull" : "push";
            QTest::addRow("%s, sha256sum, copy changed", way)
                << pull << QStringList() << true << "sha256sum" << differs;
            QTest::addRow("%s, md5sum only, copy changed", way) << pull << md5Only << true << "md5sum" << differs;
        }
        QTest::newRow("pull, sha256sum, copy intact")
            << true << QStringList() << false << "sha256sum"
            << QStringLiteral("Done — 1 verified ✓ · contents checked by SHA-256");
        QTest::newRow("push, md5sum only, copy intact")
            << false << md5Only << false << "md5sum" << QStringLiteral("Done — 1 verified ✓ · contents checked by MD5");
        // Nothing to compare with: the size check stands, and the end says so.
        QTest::newRow("push, no checksum tool")
            << false << QStringList { QStringLiteral("sha256sum"), QStringLiteral("md5sum") } << false << ""
            << QStringLiteral(
                   "Done — 1 verified ✓ · contents not checked: this phone offers no checksum; checked by size");
    }

    // A move sends its original to the trash only once the copy has the
    // original's bytes, by the strongest checksum the phone has.
    void moveKeepsAnOriginalWhoseCopyDiffers()
    {
        QFETCH(bool, pull);
        QFETCH(QStringList, missing);
        QFETCH(bool, spoil);
        QFETCH(QString, tool);
        QFETCH(QString, status);
        Bench bench;
        bench.phoneLacks(missing);
        const QString from = pull ? bench.phone() : bench.computer();
        const QString to = pull ? bench.computer() : bench.phone();
        const QByteArray original = photoBytes('p');
        writeFile(from + "/photo.jpg", original);
        QVERIFY(bench.open());
        if (spoil)
            bench.spoilCopyBeforeItsCheck(to + "/photo.jpg");
        PaneController &source = pull ? bench.graph->device() : bench.graph->computer();
        TransferController &transfers = bench.transfers();
        const QList<FileEntry> entries { entryNamed(source, "photo.jpg") };
        runTask(pull ? transfers.pullToComputer(entries, true) : transfers.pushToDevice(entries, true), 30000);

        QCOMPARE(transfers.statusText(), status);
        QCOMPARE(transfers.value()->verified, std::optional<bool>(!spoil));
        QCOMPARE(readFile(from + "/photo.jpg").isEmpty(), !spoil);
        if (spoil)
            QCOMPARE(readFile(from + "/photo.jpg"), original);
        QCOMPARE(bench.graph->container.get<TrashController>().value().size(), spoil ? 0 : 1);
        QCOMPARE(bench.hashTool(), tool);
    }

    void aFolderIsHashedOneCommandPerPhoneFolder_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::addColumn<bool>("spoil");
        QTest::newRow("pull, a deep file changed") << true << true;
        QTest::newRow("push, a deep file changed") << false << true;
        QTest::newRow("push, intact") << false << false;
    }

    void aFolderIsHashedOneCommandPerPhoneFolder()
    {
        QFETCH(bool, pull);
        QFETCH(bool, spoil);
        Bench bench;
        const QString from = pull ? bench.phone() : bench.computer();
        const QString to = pull ? bench.computer() : bench.phone();
        writeFile(from + "/Album/a.jpg", photoBytes('a'));
        writeFile(from + "/Album/b c.jpg", photoBytes('b'));
        writeFile(from + "/Album/sub/d.jpg", photoBytes('d'));
        QVERIFY(bench.open());
        if (spoil)
            bench.spoilCopyBeforeItsCheck(to + "/Album/sub/d.jpg");
        PaneController &source = pull ? bench.graph->device() : bench.graph->computer();
        TransferController &transfers = bench.transfers();
        const QList<FileEntry> entries { entryNamed(source, "Album") };
        runTask(pull ? transfers.pullToComputer(entries, true) : transfers.pushToDevice(entries, true), 30000);

        QCOMPARE(transfers.statusText(),
            spoil ? QStringLiteral("Album: the copy differs from the original; original kept")
                  : QStringLiteral("Done — 1 verified ✓ · contents checked by SHA-256"));
        QCOMPARE(QFile::exists(from + "/Album/sub/d.jpg"), spoil);
        QCOMPARE(bench.hashRuns(), 2); // Album and Album/sub
    }

    void copiesAreComparedWhenAsked_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("hashRuns");
        QTest::newRow("off") << false << QStringLiteral("Done — 1 verified ✓") << 0;
        QTest::newRow("on") << true << QStringLiteral("photo.jpg: the copy differs from the original") << 1;
    }

    // A copy keeps the size check alone unless the setting asks for more.
    void copiesAreComparedWhenAsked()
    {
        QFETCH(bool, setting);
        QFETCH(QString, status);
        QFETCH(int, hashRuns);
        Bench bench;
        writeFile(bench.phone() + "/photo.jpg", photoBytes('p'));
        runTask(bench.graph->settings->setCheckCopiesByContent(setting));
        QVERIFY(bench.open());
        bench.spoilCopyBeforeItsCheck(bench.computer() + "/photo.jpg");
        TransferController &transfers = bench.transfers();
        runTask(transfers.pullToComputer({ entryNamed(bench.graph->device(), "photo.jpg") }), 30000);
        QCOMPARE(transfers.statusText(), status);
        QCOMPARE(bench.hashRuns(), hashRuns);
        QVERIFY(QFile::exists(bench.phone() + "/photo.jpg"));
        QVERIFY(bench.mediaScans().isEmpty()); // a pull tells the phone nothing
    }

    void pushedMediaIsScanned_data()
    {
        QTest::addColumn<QString>("sdk"); // empty: the phone does not tell
        QTest::addColumn<QString>("phoneFolder");
        QTest::addColumn<QStringList>("items"); // pushed, in this order
        QTest::addColumn<QString>("failing"); // the scan command that fails
        QTest::addColumn<QStringList>("scanned"); // phone paths, in order
        const QStringList mixed { QStringLiteral("IMG 1.jpg"), QStringLiteral("notes.txt"),
            QStringLiteral("clip.MP4") };
        const QStringList media { QStringLiteral("/sdcard/DCIM/IMG 1.jpg"), QStringLiteral("/sdcard/DCIM/clip.MP4") };
        QTest::newRow("Android 9") << "28"
                                   << "DCIM" << mixed << "" << media;
        QTest::newRow("Android 10") << "29"
                                    << "DCIM" << mixed << "" << media;
        QTest::newRow("Android 11") << "30"
                                    << "DCIM" << mixed << "" << media;
        QTest::newRow("Android 14") << "34"
                                    << "DCIM" << mixed << "" << media;
        QTest::newRow("version unknown") << ""
                                         << "DCIM" << mixed << "" << QStringList();
        // The first file's scan fails: logged, the next is still asked, the batch is whole.
        QTest::newRow("Android 9, scan fails") << "28"
                                               << "DCIM" << mixed << "am" << media.mid(1);
        QTest::newRow("Android 14, scan fails") << "34"
                                                << "DCIM" << mixed << "content" << media.mid(1);
        QTest::newRow("no media") << "34"
                                  << "DCIM" << QStringList { QStringLiteral("notes.txt") } << "" << QStringList();
        QTest::newRow("an app's own folder") << "34"
                                             << "Android/data/org.example" << mixed << "" << QStringList();
        QTest::newRow("a folder") << "34"
                                  << "Pictures"
                                  << QStringList { QStringLiteral("Trip/b.png"), QStringLiteral("Trip/a.txt"),
                                         QStringLiteral("Trip/.thumbs/t.jpg"), QStringLiteral("Trip/x/song.mp3") }
                                  << ""
                                  << QStringList { QStringLiteral("/sdcard/Pictures/Trip/b.png"),
                                         QStringLiteral("/sdcard/Pictures/Trip/x/song.mp3") };
    }

    // After a push the phone's media scanner is asked about exactly the
    // photos, videos and sounds that went into shared storage, by the command
    // its Android version listens to; a scan that fails never fails the batch.
    void pushedMediaIsScanned()
    {
        QFETCH(QString, sdk);
        QFETCH(QString, phoneFolder);
        QFETCH(QStringList, items);
        QFETCH(QString, failing);
        QFETCH(QStringList, scanned);
        Bench bench(phoneFolder);
        bench.androidVersion(sdk);
        QStringList tops;
        for (const QString &item : items) {
            writeFile(bench.computer() + "/" + item, item.toUtf8());
            const QString top = item.section('/', 0, 0);
            if (!tops.contains(top))
                tops << top;
        }
        if (!failing.isEmpty())
            bench.fake.fail("shell-" + failing, 1, "Error: the scanner is not running\n");
        QVERIFY(bench.open());
        bench.fake.clearLog();
        QList<FileEntry> entries;
        for (const QString &top : tops)
            entries << entryNamed(bench.graph->computer(), top);
        TransferController &transfers = bench.transfers();
        runTask(transfers.pushToDevice(entries), 30000);
        QCOMPARE(transfers.statusText(), QStringLiteral("Done — %1 verified ✓").arg(entries.size()));

        QList<QStringList> expected;
        for (const QString &path : scanned) {
            if (sdk.toInt() >= 30)
                expected << QStringList { "content", "call", "--uri", "content://media", "--method", "scan_file",
                    "--arg", path };
            else
                expected << QStringList { "am", "broadcast", "-a", "android.intent.action.MEDIA_SCANNER_SCAN_FILE",
                    "-d", QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()) };
        }
        QCOMPARE(bench.mediaScans(), expected);
        // A push without media does not even ask the phone's version.
        bool askedVersion = false;
        for (const QStringList &run : bench.fake.log())
            askedVersion = askedVersion || run.contains(QStringLiteral("ro.build.version.sdk"));
        QCOMPARE(askedVersion,
            items != QStringList { QStringLiteral("notes.txt") } && phoneFolder != "Android/data/org.example");
    }
};

QTEST_GUILESS_MAIN(ContentChecksTest)
#include "tst_content_checks.moc"
