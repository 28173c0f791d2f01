#include "features/browser/drag_out/drag_out_controller.h"
#include "features/browser/transfers/transfer_controller.h"
#include "features/shell/message_bar.h"
#include "support/browser_fixture.h"

#include <QDirIterator>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>
#include <utime.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kPhone = QStringLiteral("P1");

// A phone with "/sdcard/out/" and a computer folder "desk", both shown.
struct Desk {
    FakeAdb fake;
    std::unique_ptr<BrowserFixture> graph;
    QTemporaryDir dragRoot;
    std::unique_ptr<DragOutController> drag;
    Desk()
    {
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        QDir().mkpath(phone());
        graph = std::make_unique<BrowserFixture>();
        QDir().mkpath(computer());
        drag = std::make_unique<DragOutController>(graph->container.get<TransferController>(), graph->computer(),
            graph->device(), graph->container.get<SelectedDeviceProvider>(), graph->container.get<MessageBar>(),
            dragRoot.path());
    }
    QString phone() const { return fake.storage(kPhone) + QStringLiteral("/out"); }
    QString computer() const { return graph->home.path() + QStringLiteral("/desk"); }
    TransferController &transfers() { return graph->container.get<TransferController>(); }
    bool open()
    {
        if (!graph->settle())
            return false;
        runTask(graph->computer().navigate(computer()));
        runTask(graph->device().navigate(QStringLiteral("/sdcard/out/")));
        return true;
    }
    QStringList dragFiles() const
    {
        QStringList files;
        QDirIterator it(dragRoot.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    QByteArray payload(bool fromDevice, const QStringList &names)
    {
        PaneController &pane = fromDevice ? graph->device() : graph->computer();
        QList<FileEntry> entries;
        for (const QString &name : names)
            entries << entryNamed(pane, name);
        std::unique_ptr<QMimeData> mime(drag->mimeData(fromDevice, entries, {}));
        return mime->data(DragOutController::entriesFormat());
    }
};

} // namespace

class DragOutTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QStandardPaths::setTestModeEnabled(true); }

    // Phone rows become whole local files of the phone's bytes, in a folder
    // of our own; the drag carries their URLs and which rows they were.
    void phoneRowsArriveAsLocalFiles()
    {
        Desk desk;
        const QByteArray photo = QByteArray(300 * 1024, 'p') + "end";
        writeFile(desk.phone() + "/photo one.jpg", photo);
        writeFile(desk.phone() + "/notes.txt", "notes");
        writeFile(desk.phone() + "/other.txt", "other");
        QVERIFY(desk.open());
        PaneController &device = desk.graph->device();

        // Dragging an unselected row takes that row; a selected row takes the selection.
        QCOMPARE(desk.drag->draggedEntries(true, entryNamed(device, "notes.txt").path).size(), 1);
        device.toggleSelect(entryNamed(device, "photo one.jpg").path);
        device.toggleSelect(entryNamed(device, "notes.txt").path);
        const QList<FileEntry> entries = desk.drag->draggedEntries(true, entryNamed(device, "notes.txt").path);
        QCOMPARE(entries.size(), 2);

        const QList<QUrl> urls = runTask(desk.drag->localUrls(true, entries), 15000);
        QCOMPARE(urls.size(), 2);
        QMap<QString, QByteArray> got;
        for (const QUrl &url : urls) {
            QVERIFY(url.isLocalFile());
            QVERIFY(url.toLocalFile().startsWith(desk.dragRoot.path() + "/"));
            got.insert(url.fileName(), readFile(url.toLocalFile()));
        }
        QCOMPARE(got, (QMap<QString, QByteArray> { { "photo one.jpg", photo }, { "notes.txt", "notes" } }));
        QCOMPARE(desk.dragFiles().size(), 2); // nothing half-written beside them
        QVERIFY(desk.transfers().done()); // the transfer bar showed the pull

        std::unique_ptr<QMimeData> mime(desk.drag->mimeData(true, entries, urls));
        QCOMPARE(mime->urls(), urls);
        QVERIFY(desk.drag->isPaneDrag(mime->formats()));
        QVERIFY(mime->hasFormat("text/uri-list"));

        // Computer rows go as they are, with no copy.
        writeFile(desk.computer() + "/mine.txt", "mine");
        runTask(desk.graph->computer().refresh());
        const QList<FileEntry> local { entryNamed(desk.graph->computer(), "mine.txt") };
        QCOMPARE(runTask(desk.drag->localUrls(false, local)),
            QList<QUrl> { QUrl::fromLocalFile(desk.computer() + "/mine.txt") });
    }

    // A pull that dies half-way hands nothing over and leaves nothing behind.
    void failedPullHandsNothing()
    {
        Desk desk;
        writeFile(desk.phone() + "/big.bin", QByteArray(512 * 1024, 'b'));
        QVERIFY(desk.open());
        desk.fake.cutTransfer("pull", 50, true);
        const QList<FileEntry> entries { entryNamed(desk.graph->device(), "big.bin") };
        const QList<QUrl> urls = runTask(desk.drag->localUrls(true, entries), 20000);
        QVERIFY(urls.isEmpty());
        QVERIFY(!desk.transfers().error().isEmpty());
        QVERIFY(spinUntil([&] { return desk.dragFiles().isEmpty(); }));
    }

    void oldDragFoldersAreRemoved()
    {
        QTemporaryDir root;
        const auto makeFolder = [&](const QString &name, int hoursOld) {
            const QString folder = root.filePath(name);
            writeFile(folder + "/file.jpg", "x");
            const time_t then = QDateTime::currentDateTime().addSecs(-3600LL * hoursOld).toSecsSinceEpoch();
            const utimbuf times { then, then };
            QCOMPARE(::utime(QFile::encodeName(folder).constData(), &times), 0);
        };
        makeFolder("999999-1", 3); // an earlier run's
        makeFolder("999998-4", 0); // another run's, still fresh
        const QString own = QString::number(QCoreApplication::applicationPid()) + "-";
        DragOutController::removeStale(root.path(), own);
        QCOMPARE(QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList { "999998-4" });

        // A controller removes old folders as it starts, and its own as the application ends.
        makeFolder("999997-2", 5);
        FakeAdb fake;
        BrowserFixture graph;
        {
            DragOutController controller(graph.container.get<TransferController>(), graph.computer(), graph.device(),
                graph.container.get<SelectedDeviceProvider>(), graph.container.get<MessageBar>(), root.path());
            writeFile(root.filePath(own + "7/picked.jpg"), "y");
            QVERIFY(spinUntil([&] { return !QDir(root.filePath("999997-2")).exists(); }));
        }
        QCOMPARE(QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList { "999998-4" });
    }

    // Dropped on the other pane, a drag copies (Alt moves) with the transfer
    // controller's rule: a name taken there is asked about, never replaced.
    void dropBetweenPanes_data()
    {
        QTest::addColumn<bool>("fromDevice");
        QTest::addColumn<bool>("move");
        QTest::newRow("phone to computer, copy") << true << false;
        QTest::newRow("phone to computer, move") << true << true;
        QTest::newRow("computer to phone, copy") << false << false;
        QTest::newRow("computer to phone, move") << false << true;
    }

    void dropBetweenPanes()
    {
        QFETCH(bool, fromDevice);
        QFETCH(bool, move);
        Desk desk;
        const QString from = fromDevice ? desk.phone() : desk.computer();
        const QString to = fromDevice ? desk.computer() : desk.phone();
        writeFile(from + "/a.jpg", "new a");
        writeFile(from + "/b.jpg", "new b");
        writeFileAt(to + "/a.jpg", "old a", QDateTime::currentDateTime().addDays(-1));
        QVERIFY(desk.open());
        const QByteArray payload = desk.payload(fromDevice, { "a.jpg", "b.jpg" });

        desk.drag->dropEntries(fromDevice, QString::fromUtf8(payload), move); // back on its own pane
        spinFor(50);
        QVERIFY(!desk.transfers().active());

        desk.drag->dropEntries(!fromDevice, QString::fromUtf8(payload), move);
        QVERIFY(spinUntil([&] { return desk.transfers().conflictPending(); }, 8000));
        QCOMPARE(desk.transfers().conflictName(), QString("a.jpg"));
        desk.transfers().answerConflict("keepBoth", false);
        QVERIFY(spinUntil([&] { return desk.transfers().done(); }, 15000));
        QVERIFY(desk.transfers().error().isEmpty());

        QCOMPARE(readFile(to + "/a.jpg"), QByteArray("old a"));
        QCOMPARE(readFile(to + "/a (1).jpg"), QByteArray("new a"));
        QCOMPARE(readFile(to + "/b.jpg"), QByteArray("new b"));
        QCOMPARE(QFile::exists(from + "/a.jpg"), !move);
        QCOMPARE(QFile::exists(from + "/b.jpg"), !move);
    }

    void foreignPayloadsAreIgnored_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("not JSON") << "a.jpg";
        QTest::newRow("unknown side") << R"({"side":"elsewhere","paths":["/sdcard/out/a.jpg"]})";
        QTest::newRow("a path the pane does not list") << R"({"side":"device","paths":["/sdcard/../etc/passwd"]})";
    }

    void foreignPayloadsAreIgnored()
    {
        QFETCH(QString, payload);
        Desk desk;
        writeFile(desk.phone() + "/a.jpg", "a");
        QVERIFY(desk.open());
        desk.drag->dropEntries(false, payload, false);
        spinFor(50);
        QVERIFY(!desk.transfers().active());
    }
};

QTEST_MAIN(DragOutTest)
#include "tst_drag_out.moc"
