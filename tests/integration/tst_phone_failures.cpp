// Failures on the phone are failures on every phone: over the shell protocol
// adb hands on the command's exit code, without it (Android 6 and older, some
// boxes) adb exits 0 whatever happened. Each case fails in the phone's words
// and loses nothing.
#include "features/browser/transfers/transfer_controller.h"
#include "features/trash/trash_controller.h"
#include "support/browser_fixture.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPhone = QStringLiteral("P1");

template <typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task), 20000);
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return QStringLiteral("(no error)");
}

struct Phone {
    FakeAdb fake;
    std::unique_ptr<BrowserFixture> graph;
    explicit Phone(bool shellProtocol)
    {
        fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        if (!shellProtocol)
            fake.dropShellProtocol(kPhone);
        graph = std::make_unique<BrowserFixture>();
    }
    QString at(const QString &relative) const { return fake.storage(kPhone) + QLatin1Char('/') + relative; }
    bool open(const QString &folder)
    {
        if (!graph->settle())
            return false;
        runTask(graph->device().navigate(folder));
        return !graph->device().value().entries.isEmpty();
    }
};

} // namespace

class PhoneFailuresTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QStandardPaths::setTestModeEnabled(true); }

    void bothShellProtocols_data()
    {
        QTest::addColumn<bool>("shellProtocol");
        QTest::newRow("shell protocol") << true;
        QTest::newRow("no shell protocol") << false;
    }

    // The name was free when the pane looked and is taken when the phone moves.
    void renameOntoATakenName_data() { bothShellProtocols_data(); }
    void renameOntoATakenName()
    {
        QFETCH(bool, shellProtocol);
        Phone phone(shellProtocol);
        writeFile(phone.at(QStringLiteral("Docs/a.txt")), "mine");
        writeFile(phone.at(QStringLiteral("Docs/b.txt")), "theirs");
        QVERIFY(phone.open(QStringLiteral("/sdcard/Docs/")));
        const QMap<QString, QByteArray> before = snapshot(phone.at(QStringLiteral("Docs")));
        phone.fake.fail(
            QStringLiteral("shell-stat"), 1, QStringLiteral("stat: '/sdcard/Docs/b.txt': No such file or directory\n"));

        PaneController &pane = phone.graph->device();
        QCOMPARE(failureOf(pane.rename(entryNamed(pane, QStringLiteral("a.txt")), QStringLiteral("b.txt"))),
            QStringLiteral("AdbException: mv failed: Target already exists: /sdcard/Docs/b.txt"));
        QCOMPARE(snapshot(phone.at(QStringLiteral("Docs"))), before);
    }

    // The folder looked empty when the restore chose the name; the item stays
    // in the trash, and so does its record.
    void restoreOntoATakenName_data() { bothShellProtocols_data(); }
    void restoreOntoATakenName()
    {
        QFETCH(bool, shellProtocol);
        Phone phone(shellProtocol);
        writeFile(phone.at(QStringLiteral("Docs/a.txt")), "mine");
        writeFile(phone.at(QStringLiteral("Docs/keep.txt")), "keep");
        QVERIFY(phone.open(QStringLiteral("/sdcard/Docs/")));
        TrashController &trash = phone.graph->trashController();
        QVERIFY(runTask(trash.trash(entryNamed(phone.graph->device(), QStringLiteral("a.txt")))));
        QCOMPARE(trash.value().size(), 1);
        const TrashItem item = trash.value().first();
        writeFile(phone.at(QStringLiteral("Docs/a.txt")), "new one");
        const QMap<QString, QByteArray> before = snapshot(phone.fake.storage(kPhone));
        phone.fake.fail(QStringLiteral("shell-ls -laLb"), 0, {});

        QCOMPARE(failureOf(trash.restore(item)),
            QStringLiteral("AdbException: mv failed: Target already exists: /sdcard/Docs/a.txt"));
        QCOMPARE(snapshot(phone.fake.storage(kPhone)), before);
        QCOMPARE(trash.value().size(), 1);
        QCOMPARE(trash.value().first().id, item.id);
    }

    // Another item takes the name while the copy is under way: the move stops
    // with the phone's words, the computer keeps its original, and no partial
    // copy is left beside the other item.
    void moveToThePhoneMeetsANameTakenMeanwhile_data() { bothShellProtocols_data(); }
    void moveToThePhoneMeetsANameTakenMeanwhile()
    {
        QFETCH(bool, shellProtocol);
        Phone phone(shellProtocol);
        writeFile(phone.at(QStringLiteral("Inbox/.keep")), {});
        const QString original = phone.graph->home.path() + QStringLiteral("/Out/report.pdf");
        const QByteArray content(96 * 1024, 'r');
        writeFile(original, content);
        QVERIFY(phone.open(QStringLiteral("/sdcard/Inbox/")));
        runTask(phone.graph->computer().navigate(phone.graph->home.path() + QStringLiteral("/Out")));
        phone.fake.slowTransfer(QStringLiteral("push"), 128 * 1024);

        TransferController &transfers = phone.graph->container.get<TransferController>();
        QTimer::singleShot(300, [&] { writeFile(phone.at(QStringLiteral("Inbox/report.pdf")), "someone else's"); });
        runTask(
            transfers.pushToDevice({ entryNamed(phone.graph->computer(), QStringLiteral("report.pdf")) }, true), 30000);

        QVERIFY(transfers.value() && transfers.value()->done);
        QCOMPARE(transfers.value()->error.value_or(QString()),
            QStringLiteral("mv failed: /sdcard/Inbox/report.pdf already exists"));
        QCOMPARE(readFile(original), content);
        const QMap<QString, QByteArray> inbox { { ".keep", {} }, { "report.pdf", "someone else's" } };
        QCOMPARE(snapshot(phone.at(QStringLiteral("Inbox"))), inbox);
        QVERIFY(phone.graph->trashController().value().isEmpty());
    }
};

QTEST_GUILESS_MAIN(PhoneFailuresTest)
#include "tst_phone_failures.moc"
