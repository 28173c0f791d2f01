#include "app/app_setup.h"
#include "features/browser/mirror_controller.h"
#include "features/browser/transfer_controller.h"
#include "features/shell/message_bar.h"
#include "support/browser_fixture.h"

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

} // namespace

// The mirror flow as the main window drives it: through the QML singleton.
class MirrorFlowTest : public QObject {
    Q_OBJECT

    struct Flow {
        explicit Flow(bool withPhone = true)
        {
            if (withPhone)
                fake.addPhone({kPhone, QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {}});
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
        QCOMPARE(flow.messages(), QStringList{QStringLiteral("Connect a device first")});
    }

    void computerToPhoneCopiesWhatIsNewOrChanged()
    {
        Flow flow;
        const QString out = flow.graph.home.path() + QStringLiteral("/out");
        writeFile(out + "/new.txt", "brand new");
        writeFile(out + "/changed.txt", "longer than before");
        writeFile(out + "/same.txt", "same");
        writeFile(out + "/Album/inside.jpg", "in an existing folder");
        writeFile(out + "/Fresh/inner.txt", "in a new folder");
        setModified(out + "/same.txt", QDateTime::currentDateTime().addDays(-2));
        writeFile(flow.phone("changed.txt"), "before");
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
                 QStringLiteral("Copies files that are new or changed from one current folder to the other. Nothing is deleted."));
        flow.call("cancel");
        QCOMPARE(flow.stage(), QStringLiteral("idle"));
        QCOMPARE(flow.mirror()->property("plannedCount").toInt(), 0);

        // Confirmation, declined.
        flow.call("start");
        flow.choose("toPhone");
        QCOMPARE(flow.stage(), QStringLiteral("confirm"));
        QCOMPARE(flow.mirror()->property("confirmTitle").toString(), QStringLiteral("Mirror"));
        QCOMPARE(flow.mirror()->property("confirmText").toString(),
                 QStringLiteral("Copy 3 new/changed item(s) into:\n/sdcard/ ?"));
        flow.call("cancel");
        TransferController &transfers = flow.graph.container.get<TransferController>();
        QVERIFY(!transfers.value());

        // Confirmed: a plain copy of the three, into the phone pane's folder.
        flow.call("start");
        flow.choose("toPhone");
        flow.call("confirm");
        QCOMPARE(flow.stage(), QStringLiteral("idle"));
        QVERIFY(transfers.isBusy());
        QCOMPARE(transfers.value()->kind, TransferKind::push);
        QCOMPARE(transfers.value()->total, 3);
        QVERIFY(!transfers.value()->move);
        QVERIFY(spinUntil([&] { return transfers.value()->done; }, 30000));
        QCOMPARE(transfers.value()->error, std::nullopt);
        QCOMPARE(readFile(flow.phone("new.txt")), QByteArray("brand new"));
        QCOMPARE(readFile(flow.phone("changed.txt")), QByteArray("longer than before"));
        QCOMPARE(readFile(flow.phone("Fresh/inner.txt")), QByteArray("in a new folder"));
        // Existing folders are not entered; nothing is deleted on either side.
        QVERIFY(!QFile::exists(flow.phone("Album/inside.jpg")));
        QVERIFY(QFile::exists(flow.phone("Album/old.jpg")));
        QVERIFY(QFile::exists(out + "/new.txt"));
        QVERIFY(flow.messages().isEmpty());
    }

    void phoneToComputer()
    {
        Flow flow;
        writeFile(flow.phone("DCIM/Camera/IMG_1.jpg"), "picture");
        writeFile(flow.phone("DCIM/Kept/x.jpg"), "x");
        const QString in = flow.graph.home.path() + QStringLiteral("/in");
        writeFile(in + "/Kept/y.jpg", "y");
        QVERIFY(flow.graph.settle());
        runTask(flow.graph.computer().navigate(in));
        runTask(flow.graph.device().navigate(QStringLiteral("/sdcard/DCIM/")));
        QVERIFY(flow.mirror());

        flow.call("start");
        flow.choose("toComputer");
        QCOMPARE(flow.mirror()->property("confirmText").toString(),
                 QStringLiteral("Copy 1 new/changed item(s) into:\n%1 ?").arg(in));
        flow.call("confirm");
        TransferController &transfers = flow.graph.container.get<TransferController>();
        QCOMPARE(transfers.value()->kind, TransferKind::pull);
        QVERIFY(spinUntil([&] { return transfers.value()->done; }, 30000));
        QCOMPARE(transfers.value()->error, std::nullopt);
        QCOMPARE(readFile(in + "/Camera/IMG_1.jpg"), QByteArray("picture"));
        QVERIFY(QFile::exists(flow.phone("DCIM/Camera/IMG_1.jpg")));

        // Now both listings hold the same names: nothing to copy, only a notice.
        QVERIFY(spinUntil([&] { return entryNames(flow.graph.computer()).contains(QStringLiteral("Camera")); }));
        flow.call("start");
        flow.choose("toComputer");
        QCOMPARE(flow.stage(), QStringLiteral("idle"));
        QCOMPARE(flow.messages(), QStringList{QStringLiteral("Already in sync — nothing new to copy")});
    }
};

QTEST_MAIN(MirrorFlowTest)
#include "tst_mirror_flow.moc"
