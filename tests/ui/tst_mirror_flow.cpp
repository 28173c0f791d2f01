#include "app/app_setup.h"
#include "features/browser/mirror/mirror_controller.h"
#include "features/browser/transfers/transfer_controller.h"
#include "features/shell/message_bar.h"
#include "features/trash/trash_controller.h"
#include "support/browser_fixture.h"

#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kPhone = QStringLiteral("P1");

void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

const QDateTime kLastWeek = QDateTime::currentDateTime().addDays(-7);
const QDateTime kYesterday = QDateTime::currentDateTime().addDays(-1);

} // namespace

// The mirror flow as the main window drives it: through the QML singleton.
class MirrorFlowTest : public QObject {
    Q_OBJECT

    struct Flow {
        explicit Flow(bool withPhone = true)
        {
            if (withPhone)
                fake.addPhone({ kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        }

        // The singleton as QML sees it.
        QObject *mirror()
        {
            if (!m_probe) {
                app::prepareEngine(engine, graph.container);
                QQmlComponent component(&engine);
                component.setData("import QtQml\nimport Tarnwick.Browser\n"
                                  "QtObject {\n"
                                  "    property QtObject mirror: MirrorController\n"
                                  "    property int toPhone: MirrorController.ComputerToPhone\n"
                                  "    property int toComputer: MirrorController.PhoneToComputer\n"
                                  "}\n",
                    QUrl(QStringLiteral("qrc:/test/MirrorProbe.qml")));
                m_probe.reset(component.create());
                if (!m_probe)
                    qWarning() << component.errorString();
            }
            return m_probe ? m_probe->property("mirror").value<QObject *>() : nullptr;
        }
        int direction(const char *name) { return m_probe->property(name).toInt(); }
        void call(const char *method) { QMetaObject::invokeMethod(mirror(), method); }
        void choose(const char *direction)
        {
            QMetaObject::invokeMethod(mirror(), "choose", Q_ARG(int, this->direction(direction)));
        }
        QString stage() { return mirror()->property("stage").toString(); }
        QStringList messages() { return graph.container.get<MessageBar>().texts(); }
        QString phone(const QString &relative) const { return fake.storage(kPhone) + QLatin1Char('/') + relative; }
        // What the trash holds, by original path: the trashed item's content.
        QHash<QString, QByteArray> trashed()
        {
            QHash<QString, QByteArray> held;
            for (const TrashItem &item : graph.container.get<TrashController>().value()) {
                const QString file = item.location == FileLocation::device
                    ? phone(item.trashedPath.mid(QStringLiteral("/sdcard/").size()))
                    : item.trashedPath;
                held.insert(item.originalPath, readFile(file));
            }
            return held;
        }
        // Confirms and waits for the batch it starts to end.
        bool confirmAndFinish()
        {
            call("confirm");
            TransferController &transfers = graph.container.get<TransferController>();
            return spinUntil([&] { return stage() == QLatin1String("idle"); }, 10000) && transfers.value()
                && spinUntil([&] { return transfers.value()->done; }, 30000) && !transfers.value()->error;
        }

        FakeAdb fake;
        BrowserFixture graph;
        QQmlEngine engine;

    private:
        std::unique_ptr<QObject> m_probe;
    };

private slots:
    void withoutADeviceOnlyANotice()
    {
        Flow flow(false);
        QVERIFY(flow.graph.settle());
        QVERIFY(flow.mirror());
        QCOMPARE(flow.mirror()->property("toolTip").toString(),
            QStringLiteral("Mirror one folder into the other (copy new/changed)"));
        flow.call("start");
        QCOMPARE(flow.stage(), QStringLiteral("idle"));
        QCOMPARE(flow.messages(), QStringList { QStringLiteral("Connect a device first") });
    }

    void computerToPhoneCopiesWhatIsNewOrChanged()
    {
        Flow flow;
        const QString out = flow.graph.home.path() + QStringLiteral("/out");
        writeFile(out + "/new.txt", "brand new");
        writeFile(out + "/changed.txt", "longer than before");
        writeFile(out + "/Report.txt", "this week's");
        writeFile(out + "/same.txt", "same");
        writeFile(out + "/Album/inside.jpg", "in an existing folder");
        writeFile(out + "/Fresh/inner.txt", "in a new folder");
        setModified(out + "/same.txt", QDateTime::currentDateTime().addDays(-2));
        writeFileAt(flow.phone("changed.txt"), "before", kYesterday);
        // The phone's storage does not mind case: this is Report.txt there.
        writeFileAt(flow.phone("report.txt"), "last week's", kLastWeek);
        writeFile(flow.phone("same.txt"), "same");
        writeFile(flow.phone("Album/old.jpg"), "phone only");
        QVERIFY(flow.graph.settle());
        runTask(flow.graph.computer().navigate(out));
        QVERIFY(flow.mirror());

        // The first dialog, left without a direction: nothing planned, nothing sent.
        flow.call("start");
        QCOMPARE(flow.stage(), QStringLiteral("choose"));
        QCOMPARE(flow.mirror()->property("chooseTitle").toString(), QStringLiteral("Mirror folder"));
        QCOMPARE(flow.mirror()->property("chooseText").toString(),
            QStringLiteral(
                "Copies files that are new or changed from one current folder to the other. Nothing is deleted."));
        flow.call("cancel");
        QCOMPARE(flow.stage(), QStringLiteral("idle"));
        QCOMPARE(flow.mirror()->property("plannedCount").toInt(), 0);

        // Confirmation, declined.
        flow.call("start");
        flow.choose("toPhone");
        QVERIFY(spinUntil([&] { return flow.stage() == QLatin1String("confirm"); }));
        QCOMPARE(flow.mirror()->property("confirmTitle").toString(), QStringLiteral("Mirror"));
        QCOMPARE(flow.mirror()->property("confirmText").toString(),
            QStringLiteral("Copy 2 new, replace 2 older into:\n/sdcard/ ?\n\n"
                           "New: Fresh, new.txt\n"
                           "Replaced, the older copy to the trash: changed.txt, Report.txt"));
        flow.call("cancel");
        TransferController &transfers = flow.graph.container.get<TransferController>();
        QVERIFY(!transfers.value());

        // Confirmed: a plain copy of the four, into the phone pane's folder,
        // each replaced file sent to the phone's trash first.
        flow.call("start");
        flow.choose("toPhone");
        QVERIFY(spinUntil([&] { return flow.stage() == QLatin1String("confirm"); }));
        QVERIFY(flow.confirmAndFinish());
        QCOMPARE(transfers.value()->kind, TransferKind::push);
        QCOMPARE(transfers.value()->total, 4);
        QCOMPARE(transfers.value()->skipped, 0);
        QVERIFY(!transfers.value()->move);
        QCOMPARE(readFile(flow.phone("new.txt")), QByteArray("brand new"));
        QCOMPARE(readFile(flow.phone("changed.txt")), QByteArray("longer than before"));
        QCOMPARE(readFile(flow.phone("Report.txt")), QByteArray("this week's"));
        QVERIFY(!QFile::exists(flow.phone("report.txt")));
        QCOMPARE(readFile(flow.phone("Fresh/inner.txt")), QByteArray("in a new folder"));
        const QHash<QString, QByteArray> trashed = flow.trashed();
        QCOMPARE(trashed.size(), 2);
        QCOMPARE(trashed.value(QStringLiteral("/sdcard/changed.txt")), QByteArray("before"));
        QCOMPARE(trashed.value(QStringLiteral("/sdcard/report.txt")), QByteArray("last week's"));
        // Existing folders are not entered; nothing is deleted on either side.
        QVERIFY(!QFile::exists(flow.phone("Album/inside.jpg")));
        QVERIFY(QFile::exists(flow.phone("Album/old.jpg")));
        QCOMPARE(readFile(flow.phone("same.txt")), QByteArray("same"));
        QVERIFY(QFile::exists(out + "/new.txt"));
        QVERIFY(flow.messages().isEmpty());
    }

    void phoneToComputer()
    {
        Flow flow;
        writeFile(flow.phone("DCIM/Camera/IMG_1.jpg"), "picture");
        writeFile(flow.phone("DCIM/Kept/x.jpg"), "x");
        writeFile(flow.phone("DCIM/list.txt"), "edited on the phone");
        const QString in = flow.graph.home.path() + QStringLiteral("/in");
        writeFile(in + "/Kept/y.jpg", "y");
        writeFileAt(in + "/list.txt", "the old list", kLastWeek);
        QVERIFY(flow.graph.settle());
        runTask(flow.graph.computer().navigate(in));
        runTask(flow.graph.device().navigate(QStringLiteral("/sdcard/DCIM/")));
        QVERIFY(flow.mirror());

        flow.call("start");
        flow.choose("toComputer");
        QVERIFY(spinUntil([&] { return flow.stage() == QLatin1String("confirm"); }));
        QCOMPARE(flow.mirror()->property("confirmText").toString(),
            QStringLiteral("Copy 1 new, replace 1 older into:\n%1 ?\n\nNew: Camera\n"
                           "Replaced, the older copy to the trash: list.txt")
                .arg(in));
        QVERIFY(flow.confirmAndFinish());
        TransferController &transfers = flow.graph.container.get<TransferController>();
        QCOMPARE(transfers.value()->kind, TransferKind::pull);
        QCOMPARE(readFile(in + "/Camera/IMG_1.jpg"), QByteArray("picture"));
        QCOMPARE(readFile(in + "/list.txt"), QByteArray("edited on the phone"));
        QCOMPARE(flow.trashed(), (QHash<QString, QByteArray> { { in + "/list.txt", "the old list" } }));
        QVERIFY(QFile::exists(flow.phone("DCIM/Camera/IMG_1.jpg")));

        // Now both listings hold the same names: nothing to copy, only a notice.
        QVERIFY(spinUntil([&] { return entryNames(flow.graph.computer()).contains(QStringLiteral("Camera")); }));
        flow.call("start");
        flow.choose("toComputer");
        QVERIFY(spinUntil([&] { return flow.stage() == QLatin1String("idle"); }));
        QCOMPARE(flow.messages(), QStringList { QStringLiteral("Already in sync — nothing new to copy") });
    }

    // Older computer files over newer phone files, longer or of the same
    // size, one of them spelled in another case: nothing is offered, nothing
    // replaced, nothing trashed.
    void newerPhoneFilesAreLeftAlone()
    {
        Flow flow;
        const QString out = flow.graph.home.path() + QStringLiteral("/out");
        writeFileAt(out + "/notes.txt", "the computer's older, longer notes", kLastWeek);
        writeFileAt(out + "/Report.txt", "older and longer report", kLastWeek);
        writeFileAt(out + "/photo.jpg", "12345", kLastWeek);
        writeFileAt(flow.phone("notes.txt"), "newer", kYesterday);
        writeFileAt(flow.phone("report.txt"), "newer report", kYesterday);
        writeFileAt(flow.phone("photo.jpg"), "54321", kYesterday);
        QVERIFY(flow.graph.settle());
        runTask(flow.graph.computer().navigate(out));
        QVERIFY(flow.mirror());

        flow.call("start");
        flow.choose("toPhone");
        QVERIFY(spinUntil([&] { return flow.stage() == QLatin1String("idle"); }));
        QCOMPARE(flow.messages(),
            QStringList { QStringLiteral("Nothing to copy — skipped: newer on the target: "
                                         "notes.txt, Report.txt") });
        spinFor(300);
        QVERIFY(!flow.graph.container.get<TransferController>().value());
        QCOMPARE(readFile(flow.phone("notes.txt")), QByteArray("newer"));
        QCOMPARE(readFile(flow.phone("report.txt")), QByteArray("newer report"));
        QVERIFY(!QFile::exists(flow.phone("Report.txt")));
        QCOMPARE(readFile(flow.phone("photo.jpg")), QByteArray("54321"));
        QVERIFY(flow.trashed().isEmpty());
    }

    // What was confirmed is checked against the target as it is when the
    // copy starts: a file changed or arrived there meanwhile is not replaced.
    void aTargetChangedAfterTheConfirmationIsLeftAlone()
    {
        Flow flow;
        const QString out = flow.graph.home.path() + QStringLiteral("/out");
        writeFile(out + "/old.txt", "the computer's newer copy");
        writeFile(out + "/fresh.txt", "new from the computer");
        writeFile(out + "/other.txt", "other");
        writeFile(out + "/kept.txt", "the computer's newer kept");
        writeFileAt(flow.phone("old.txt"), "phone, last week", kLastWeek);
        writeFileAt(flow.phone("kept.txt"), "kept, last week", kLastWeek);
        QVERIFY(flow.graph.settle());
        runTask(flow.graph.computer().navigate(out));
        QVERIFY(flow.mirror());

        flow.call("start");
        flow.choose("toPhone");
        QVERIFY(spinUntil([&] { return flow.stage() == QLatin1String("confirm"); }));
        QCOMPARE(flow.mirror()->property("confirmText").toString(),
            QStringLiteral("Copy 2 new, replace 2 older into:\n/sdcard/ ?\n\nNew: fresh.txt, other.txt\n"
                           "Replaced, the older copy to the trash: kept.txt, old.txt"));
        // While the dialog is open the phone's old.txt is edited and a
        // fresh.txt of its own arrives.
        writeFile(flow.phone("old.txt"), "edited on the phone just now");
        writeFile(flow.phone("fresh.txt"), "the phone's own");

        QVERIFY(flow.confirmAndFinish());
        TransferController &transfers = flow.graph.container.get<TransferController>();
        QCOMPARE(transfers.value()->total, 2);
        QCOMPARE(readFile(flow.phone("old.txt")), QByteArray("edited on the phone just now"));
        QCOMPARE(readFile(flow.phone("fresh.txt")), QByteArray("the phone's own"));
        QCOMPARE(readFile(flow.phone("other.txt")), QByteArray("other"));
        QCOMPARE(readFile(flow.phone("kept.txt")), QByteArray("the computer's newer kept"));
        QCOMPARE(flow.trashed(), (QHash<QString, QByteArray> { { "/sdcard/kept.txt", "kept, last week" } }));
        QCOMPARE(flow.messages(),
            QStringList { QStringLiteral("Left alone, changed on the target since you confirmed: "
                                         "fresh.txt, old.txt") });
    }

    // A transfer started while the mirror was sending what it replaces to the
    // trash: the mirror copies nothing and puts those files back.
    void aTransferStartedMeanwhileGetsTheTrashedFilesBack()
    {
        Flow flow;
        flow.graph.trashController(); // restores go through the selected phone
        const QString out = flow.graph.home.path() + QStringLiteral("/out");
        writeFile(out + "/kept.txt", "the computer's newer kept");
        writeFileAt(flow.phone("kept.txt"), "kept, last week", kLastWeek);
        const QString elsewhere = flow.graph.home.path() + QStringLiteral("/elsewhere.txt");
        writeFile(elsewhere, "another batch");
        QVERIFY(flow.graph.settle());
        runTask(flow.graph.computer().navigate(out));
        QVERIFY(flow.mirror());

        flow.call("start");
        flow.choose("toPhone");
        QVERIFY(spinUntil([&] { return flow.stage() == QLatin1String("confirm"); }));
        flow.call("confirm");
        QCOMPARE(flow.stage(), QStringLiteral("preparing"));
        // Slow enough to be still under way whenever the mirror looks.
        flow.fake.slowTransfer(QStringLiteral("push"), 1);
        TransferController &transfers = flow.graph.container.get<TransferController>();
        transfers.pushToDevice({ FileEntry { elsewhere, QStringLiteral("elsewhere.txt"), false, FileLocation::computer,
            13, QFileInfo(elsewhere).lastModified() } });
        QVERIFY(transfers.isBusy());

        QVERIFY(spinUntil([&] { return flow.stage() == QLatin1String("idle"); }, 10000));
        QCOMPARE(flow.messages(),
            QStringList { QStringLiteral("Mirror stopped before copying: another transfer is under way; "
                                         "what it replaced was put back") });
        QCOMPARE(readFile(flow.phone("kept.txt")), QByteArray("kept, last week"));
        QVERIFY(flow.trashed().isEmpty());
        // The other batch is its own: still the one under way.
        QVERIFY(transfers.isBusy());
        QCOMPARE(transfers.value()->name, QStringLiteral("elsewhere.txt"));
        transfers.cancel();
        QVERIFY(spinUntil([&] { return transfers.value()->done; }, 10000));
    }

    void confirmationNamesTheFirstFew_data()
    {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("replaced");
        QTest::addColumn<QStringList>("newer");
        QTest::addColumn<QString>("text");
        QTest::newRow("only new") << QStringList { "a" } << QStringList {} << QStringList {}
                                  << QStringLiteral("Copy 1 new, replace 0 older into:\n/sdcard/DCIM/ ?\n\nNew: a");
        QTest::newRow("many of each") << QStringList { "a", "b", "c", "d", "e" }
                                      << QStringList { "r1", "r2", "r3", "r4" } << QStringList { "n1", "n2" }
                                      << QStringLiteral("Copy 5 new, replace 4 older into:\n/sdcard/DCIM/ ?\n\n"
                                                        "New: a, b, c and 2 more\n"
                                                        "Replaced, the older copy to the trash: r1, r2, r3 and 1 more\n"
                                                        "Skipped: newer on the target: n1, n2");
    }

    void confirmationNamesTheFirstFew()
    {
        QFETCH(QStringList, added);
        QFETCH(QStringList, replaced);
        QFETCH(QStringList, newer);
        QFETCH(QString, text);
        const auto file = [](const QString &name) {
            return FileEntry { QStringLiteral("/c/") + name, name, false, FileLocation::computer, 1, {} };
        };
        SyncPlan plan;
        // Interleaved, as a listing would give them: the counts and names are per kind.
        for (qsizetype i = 0; i < std::max(added.size(), replaced.size()); ++i) {
            if (i < added.size())
                plan.steps << SyncStep { file(added.at(i)), std::nullopt };
            if (i < replaced.size())
                plan.steps << SyncStep { file(replaced.at(i)), file(replaced.at(i)) };
        }
        for (const QString &name : newer)
            plan.newerOnTarget << file(name);
        QCOMPARE(MirrorController::confirmTextFor(plan, QStringLiteral("/sdcard/DCIM/")), text);
    }
};

QTEST_MAIN(MirrorFlowTest)
#include "tst_mirror_flow.moc"
