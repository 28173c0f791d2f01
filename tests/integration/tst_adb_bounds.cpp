#include "data/adb/adb_service.h"
#include "features/devices/device_list.h"
#include "support/browser_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <thread>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// An adb that takes its arguments and never answers; it writes its pid first.
QString silentAdb(const QString &folder)
{
    const QString path = folder + QStringLiteral("/adb");
    test::writeFile(path, QStringLiteral("#!/bin/sh\necho $$ >> '%1/pids'\nexec sleep 600\n").arg(folder).toUtf8());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// A slow front for the fake adb that counts its runs.
QString countingAdb(const QString &folder)
{
    const QString path = folder + QStringLiteral("/adb");
    test::writeFile(path,
        QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1/runs'\nsleep 0.5\nexec '%2' \"$@\"\n")
            .arg(folder, test::FakeAdb::executable())
            .toUtf8());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool allEnded(const QString &pidFile)
{
    const QStringList pids = linesOf(pidFile);
    return !pids.isEmpty() && std::all_of(pids.cbegin(), pids.cend(), [](const QString &pid) {
        return ::kill(pid.toInt(), 0) != 0 && errno == ESRCH;
    });
}

template <typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        test::runTask(std::move(task));
    } catch (const AppException &e) {
        return e.textForm();
    }
    return QStringLiteral("(no error)");
}

} // namespace

class AdbBoundsTest : public QObject {
    Q_OBJECT
private slots:
    // Every call but a transfer ends within its bound, with the process gone,
    // and the loop kept turning all the while.
    void silentAdbNeverHangsACall()
    {
        QTemporaryDir folder;
        const AdbService adb(silentAdb(folder.path()), 300ms);
        const QString hung = QStringLiteral("AdbException: adb did not answer in 1 s");
        test::LoopStats stats;
        QCOMPARE(failureOf(adb.devices()), hung);
        QCOMPARE(failureOf(adb.list(QStringLiteral("S"), QStringLiteral("/sdcard/"))), hung);
        QCOMPARE(failureOf(adb.mkdir(QStringLiteral("S"), QStringLiteral("/sdcard/x"))), hung);
        QCOMPARE(
            failureOf(adb.move(QStringLiteral("S"), QStringLiteral("/sdcard/x"), QStringLiteral("/sdcard/y"))), hung);
        QCOMPARE(failureOf(adb.remove(QStringLiteral("S"), QStringLiteral("/sdcard/x"))), hung);
        QCOMPARE(failureOf(adb.statSize(QStringLiteral("S"), QStringLiteral("/sdcard/x"))), hung);
        QCOMPARE(failureOf(adb.disconnect(QStringLiteral("127.0.0.1:5555"))), hung);
        // Queries answer "none" rather than fail.
        QCOMPARE(test::runTask(adb.hardwareId(QStringLiteral("S")), 10000, &stats), std::nullopt);
        QVERIFY(stats.ticks > 1);
        QVERIFY(!test::runTask(adb.isAppInstalled(QStringLiteral("S"))));
        QVERIFY(test::spinUntil([&] { return allEnded(folder.path() + QStringLiteral("/pids")); }));
        QCOMPARE(linesOf(folder.path() + QStringLiteral("/pids")).size(), 9);
    }

    // One `adb devices` at a time: callers who come while one runs share the
    // next, started when it ends (the running one may have read the list
    // before what they just did); a caller that gives up alone ends it.
    void oneDeviceListAtATime()
    {
        test::FakeAdb fake;
        fake.addPhone({ QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), {}, {} });
        QTemporaryDir folder;
        const AdbService adb(countingAdb(folder.path()));
        const auto three = [&]() -> QCoro::Task<int> {
            QCoro::Task<QList<AdbDevice>> first = adb.devices();
            QCoro::Task<QList<AdbDevice>> second = adb.devices();
            QCoro::Task<QList<AdbDevice>> third = adb.devices();
            const QList<AdbDevice> a = co_await std::move(first);
            const QList<AdbDevice> b = co_await std::move(second);
            const QList<AdbDevice> c = co_await std::move(third);
            co_return int(a.size() + b.size() + c.size());
        };
        QCOMPARE(test::runTask(three()), 3);
        QCOMPARE(linesOf(folder.path() + QStringLiteral("/runs")),
            (QStringList { QStringLiteral("devices -l"), QStringLiteral("devices -l") }));

        QTemporaryDir silent;
        const AdbService hung(silentAdb(silent.path()));
        auto canceller = std::make_shared<CancelToken>();
        QTimer::singleShot(200, [canceller] { canceller->cancel(); });
        QCOMPARE(failureOf(hung.devices(canceller)), QStringLiteral("AdbException: cancelled"));
        QVERIFY(test::spinUntil([&] { return allEnded(silent.path() + QStringLiteral("/pids")); }));
    }

    // One token ends every run it was given at once, also when it is cancelled
    // on a worker thread; a run started once it is cancelled ends at once.
    void oneTokenEndsEveryRunFromAnyThread()
    {
        QTemporaryDir silent;
        const QString adb = silentAdb(silent.path());
        const auto cancel = std::make_shared<CancelToken>();
        ProcessOptions options;
        options.bound = 0ms;
        options.cancel = cancel;
        QCoro::Task<ProcessResult> first = runProcess(adb, { QStringLiteral("one") }, options);
        QCoro::Task<ProcessResult> second = runProcess(adb, { QStringLiteral("two") }, options);
        QVERIFY(test::spinUntil([&] { return linesOf(silent.path() + QStringLiteral("/pids")).size() == 2; }));
        std::thread worker([cancel] { cancel->cancel(); });
        worker.join();
        const QString cancelled = QStringLiteral("AdbException: cancelled");
        QCOMPARE(failureOf(std::move(first)), cancelled);
        QCOMPARE(failureOf(std::move(second)), cancelled);
        QVERIFY(test::spinUntil([&] { return allEnded(silent.path() + QStringLiteral("/pids")); }));
        QCOMPARE(failureOf(runProcess(adb, { QStringLiteral("three") }, options)), cancelled);
        QCOMPARE(linesOf(silent.path() + QStringLiteral("/pids")).size(), 2);
    }

    // The periodic refresh tells listeners only of a changed list.
    void deviceListNotifiesOnlyChanges()
    {
        test::FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        test::BrowserFixture graph;
        QVERIFY(graph.settle());
        DevicesController &devices = graph.devices();
        QSignalSpy changes(&devices, &state::HolderBase::changed);
        for (int i = 0; i < 3; ++i) {
            devices.refreshQuietly();
            QVERIFY(devices.building());
            devices.refreshQuietly(); // a tick while a build runs starts nothing
            QVERIFY(test::spinUntil([&] { return !devices.building(); }));
        }
        QCOMPARE(changes.size(), 0);
        fake.addPhone(
            { QStringLiteral("P2"), QStringLiteral("device"), QStringLiteral("Tab"), QStringLiteral("H2"), {} });
        devices.refreshQuietly();
        QVERIFY(test::spinUntil([&] { return !devices.building(); }));
        QCOMPARE(devices.devices().size(), 2);
        QCOMPARE(changes.size(), 1);
    }
};

QTEST_GUILESS_MAIN(AdbBoundsTest)
#include "tst_adb_bounds.moc"
