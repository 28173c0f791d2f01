#include "features/browser/browser_screen_model.h"
#include "features/browser/transfers/transfer_controller.h"
#include "features/shell/message_bar.h"
#include "support/browser_fixture.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
TransferState transfer(double fraction, int index = 1, int total = 1, bool move = false)
{
    return TransferState { TransferKind::pull, QStringLiteral("IMG_1.jpg"), fraction, move, index, total, false,
        std::nullopt, std::nullopt };
}
} // namespace

class BrowserScreenModelTest : public QObject {
    Q_OBJECT
private slots:
    void transferLine_data()
    {
        QTest::addColumn<TransferState>("state");
        QTest::addColumn<QString>("text");
        TransferState failed = transfer(0.3, 2, 3);
        failed.done = true;
        failed.error = QStringLiteral("adb: error: failed to copy 'x' to 'y': No space left on device");
        TransferState mismatch = transfer(1, 3, 3);
        mismatch.done = true;
        mismatch.verified = false;
        mismatch.verifiedCount = 1;
        mismatch.mismatched = QStringList { QStringLiteral("b.jpg"), QStringLiteral("c.jpg") };
        TransferState verified = transfer(1, 3, 3);
        verified.done = true;
        verified.verifiedCount = 3;
        TransferState skipped = verified;
        skipped.verifiedCount = 1;
        skipped.skipped = 2;
        TransferState kept = transfer(1);
        kept.done = true;
        kept.verifiedCount = 1;
        kept.originalKept = QStringLiteral("it could not be moved to the trash");
        TransferState cancelled = transfer(0.4, 3, 5);
        cancelled.done = true;
        cancelled.cancelled = true;
        cancelled.finished = 2;
        TransferState allThere = verified;
        allThere.verifiedCount = 0;
        allThere.alreadyThere = 6000;
        TransferState someThere = verified;
        someThere.verifiedCount = 191;
        someThere.alreadyThere = 6000;
        TransferState retrying = transfer(0, 2, 3);
        retrying.note = QStringLiteral("Retrying IMG_1.jpg (2 of 3)…");
        QTest::newRow("one item, no counter") << transfer(0.424) << "Copying IMG_1.jpg  42%";
        QTest::newRow("counter for two or more") << transfer(0.5, 1, 2, true) << "Moving 1 of 2: IMG_1.jpg  50%";
        QTest::newRow("above 1 clamps") << transfer(1.7) << "Copying IMG_1.jpg  100%";
        QTest::newRow("negative clamps") << transfer(-0.5) << "Copying IMG_1.jpg  0%";
        QTest::newRow("failed, in adb's words")
            << failed << "Failed: adb: error: failed to copy 'x' to 'y': No space left on device";
        QTest::newRow("size mismatch names which") << mismatch << "⚠ 2 of 3 with size mismatch: b.jpg, c.jpg";
        QTest::newRow("all verified") << verified << "Done — 3 verified ✓";
        QTest::newRow("some skipped") << skipped << "Done — 1 verified ✓ · 2 skipped";
        QTest::newRow("all already there") << allThere << "Done — 6,000 already there";
        QTest::newRow("some already there") << someThere << "Done — 191 verified ✓ · 6,000 already there";
        QTest::newRow("original kept")
            << kept << "Done — 1 verified ✓ · Copied; original kept: it could not be moved to the trash";
        QTest::newRow("cancelled") << cancelled << "Cancelled after 2 of 5";
        // The retry's note is the detail line's; this line keeps naming the item.
        QTest::newRow("retrying") << retrying << "Copying 2 of 3: IMG_1.jpg  0%";
    }

    void transferLine()
    {
        QFETCH(TransferState, state);
        QFETCH(QString, text);
        QCOMPARE(TransferController::statusLine(state), text);
    }

    void detailLine_data()
    {
        QTest::addColumn<TransferState>("state");
        QTest::addColumn<QString>("text");
        TransferState running = transfer(0.3);
        running.bytesDone = 225000;
        running.bytesTotal = 732400;
        running.bytesPerSecond = 100000;
        running.secondsLeft = 5;
        TransferState starting = running;
        starting.bytesDone = 0;
        starting.bytesPerSecond = 0;
        TransferState retrying = running;
        retrying.note = QStringLiteral("Retrying IMG_1.jpg (2 of 3)…");
        TransferState failed = transfer(0.3, 2, 3);
        failed.done = true;
        failed.finished = 1;
        failed.error = QStringLiteral("adb: error: failed to read copy response");
        // Sizes by the rows' rule (1024, "KB").
        QTest::newRow("running") << running << "219.7 KB of 715.2 KB · 97.7 KB/s · 5 s left";
        QTest::newRow("no speed yet") << starting << "0 B of 715.2 KB";
        QTest::newRow("retrying") << retrying << "Retrying IMG_1.jpg (2 of 3)…";
        QTest::newRow("failed part-way") << failed << "1 of 3 done · 2 not copied";
    }

    void detailLine()
    {
        QFETCH(TransferState, state);
        QFETCH(QString, text);
        QCOMPARE(TransferController::detailLine(state), text);
    }

    void deviceErrorTexts()
    {
        QCOMPARE(BrowserScreenModel::deviceErrorText(std::make_exception_ptr(AdbNotFoundException()), true),
            AdbNotFoundException::defaultMessage());
        QCOMPARE(BrowserScreenModel::deviceErrorText(
                     std::make_exception_ptr(AdbException(QStringLiteral("adb devices failed: boom\n"))), false),
            QStringLiteral("adb devices failed: boom\n"));
        QCOMPARE(BrowserScreenModel::deviceErrorText(
                     std::make_exception_ptr(ProcessTimeoutException(std::chrono::seconds(3))), false),
            QStringLiteral("adb did not answer in 3 s"));
        QCOMPARE(
            BrowserScreenModel::deviceErrorText(std::make_exception_ptr(AppException(QStringLiteral("weird"))), false),
            QStringLiteral("adb error: Exception: weird"));
    }

    void deviceAreaAndChooser()
    {
        QTemporaryDir nowhere;
        {
            BrowserFixture graph(nowhere.filePath(QStringLiteral("adb")));
            BrowserScreenModel model(BrowserScreenParts::from(graph.container));
            QCOMPARE(model.deviceArea(), QStringLiteral("progress"));
            QVERIFY(spinUntil([&] { return model.deviceArea() == QStringLiteral("error"); }));
            QVERIFY(model.deviceErrorIsInfo());
            QCOMPARE(model.deviceError(), AdbNotFoundException::defaultMessage());
        }
        FakeAdb fake;
        BrowserFixture graph;
        BrowserScreenModel model(BrowserScreenParts::from(graph.container));
        QVERIFY(spinUntil([&] { return model.deviceArea() == QStringLiteral("hint"); }));

        fake.addPhone({ QStringLiteral("A1"), QStringLiteral("unauthorized"), {}, {}, {} });
        fake.addPhone(
            { QStringLiteral("B2"), QStringLiteral("device"), QStringLiteral("Beta"), QStringLiteral("HB"), {} });
        fake.addPhone(
            { QStringLiteral("C3"), QStringLiteral("device"), QStringLiteral("Gamma"), QStringLiteral("HC"), {} });
        model.refreshDevices();
        QVERIFY(spinUntil([&] { return model.devices().size() == 3; }));
        QCOMPARE(model.deviceArea(), QStringLiteral("chooser"));
        QCOMPARE(model.chosenIndex(), 1); // the first authorized
        model.chooseDevice(0); // unauthorized: nothing happens
        QCOMPARE(model.chosenIndex(), 1);
        model.chooseDevice(2);
        QCOMPARE(model.chosenIndex(), 2);
        QVERIFY(model.makeWireless()->canMakeWireless());
    }

    // A delete acts on the phone it was asked on: when that phone goes away
    // part-way, the rest is refused, never done to another phone's files of
    // the same names.
    // Each batch's outcome is told once: a failed batch never sits beside the
    // "Copied" message of the one before, and the bar gives adb's own words.
    void oneMessagePerOutcome()
    {
        FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        writeFile(fake.storage(QStringLiteral("P1")) + QStringLiteral("/in/a.bin"), QByteArray(200000, 'a'));
        writeFile(fake.storage(QStringLiteral("P1")) + QStringLiteral("/in/b.bin"), QByteArray(200000, 'b'));
        BrowserFixture graph;
        BrowserScreenModel model(BrowserScreenParts::from(graph.container));
        MessageBar &messages = graph.container.get<MessageBar>();
        QVERIFY(graph.settle());
        const QString folder = graph.home.path() + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(folder));
        runTask(graph.computer().navigate(folder));
        runTask(graph.device().navigate(QStringLiteral("/sdcard/in/")));
        TransferController &transfers = graph.container.get<TransferController>();

        model.sendEntries(true, { QStringLiteral("/sdcard/in/a.bin") }, false);
        QVERIFY(spinUntil([&] { return transfers.done(); }, 20000));
        // (The make-wireless offer for the phone waits there too.)
        QVERIFY2(
            messages.texts().contains(QStringLiteral("Copied 1 item to out")), qPrintable(messages.texts().join('|')));

        fake.cutTransfer(QStringLiteral("pull"), 30, QStringLiteral("adb: error: failed to read copy response"), false);
        model.sendEntries(true, { QStringLiteral("/sdcard/in/b.bin") }, false);
        QVERIFY(spinUntil([&] { return transfers.done(); }, 20000));
        QCOMPARE(transfers.statusText(), QStringLiteral("Failed: adb: error: failed to read copy response"));
        QVERIFY2(messages.texts().filter(QStringLiteral("Copied")).isEmpty(), qPrintable(messages.texts().join('|')));
    }

    void deleteStaysWithThePhoneItWasAskedOn()
    {
        FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        fake.addPhone(
            { QStringLiteral("P2"), QStringLiteral("device"), QStringLiteral("Galaxy"), QStringLiteral("H2"), {} });
        QStringList names;
        for (int i = 1; i <= 12; ++i)
            names << QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        for (const QString &serial : { QStringLiteral("P1"), QStringLiteral("P2") }) {
            for (const QString &name : std::as_const(names))
                writeFile(fake.storage(serial) + QStringLiteral("/DCIM/") + name, serial.toUtf8());
        }
        BrowserFixture graph;
        BrowserScreenModel model(BrowserScreenParts::from(graph.container));
        graph.trashController(); // told the selected phone, as the application composes it
        MessageBar &messages = graph.container.get<MessageBar>();
        QVERIFY(graph.settle());
        const auto selectedId = [&] {
            const auto &device = graph.container.get<SelectedDeviceProvider>().value();
            return device ? device->id : QString();
        };
        graph.container.get<SelectedDeviceId>().choose(QStringLiteral("adb:H1"));
        QVERIFY(spinUntil([&] { return selectedId() == QStringLiteral("adb:H1"); }));
        runTask(graph.device().navigate(QStringLiteral("/sdcard/DCIM/")));
        QCOMPARE(entryNames(graph.device()), names);
        for (const FileEntry &entry : graph.device().value().entries)
            graph.device().toggleSelect(entry.path);

        // Each move answers late, so the phone can go while the third one waits.
        fake.answerLate(QStringLiteral("shell-mv"), 3);
        model.trashSelection(true);
        const QString pixelTrash = fake.storage(QStringLiteral("P1")) + QStringLiteral("/.AndroidTarnwickTrash");
        QVERIFY(spinUntil([&] { return QDir(pixelTrash).entryList(QDir::Files).size() == 3; }, 20000));
        QVERIFY(QFile(fake.home() + QStringLiteral("/phones/P1/disconnected")).open(QIODevice::WriteOnly));
        graph.devices().refresh();
        QVERIFY(spinUntil([&] { return selectedId() == QStringLiteral("adb:H2"); }));

        const QString refusal
            = QStringLiteral("Could not delete 9 item(s): IMG_04.jpg was not deleted: Pixel is not connected");
        QVERIFY2(spinUntil([&] { return messages.texts().contains(refusal); }, 20000),
            qPrintable(messages.texts().join('|')));
        for (const QString &name : std::as_const(names))
            QCOMPARE(readFile(fake.storage(QStringLiteral("P2")) + QStringLiteral("/DCIM/") + name), QByteArray("P2"));
        QVERIFY(!QFileInfo::exists(fake.storage(QStringLiteral("P2")) + QStringLiteral("/.AndroidTarnwickTrash")));
        QCOMPARE(QDir(pixelTrash).entryList(QDir::Files).size(), 3);
        QCOMPARE(
            QDir(fake.storage(QStringLiteral("P1")) + QStringLiteral("/DCIM")).entryList(QDir::Files), names.mid(3));
        QCOMPARE(graph.container.get<TrashController>().value().size(), 3);
    }
};

QTEST_GUILESS_MAIN(BrowserScreenModelTest)
#include "tst_browser_screen_model.moc"
