#include "companion_fixture.h"
#include "core/logging/log_categories.h"
#include "core/logging/log_file.h"
#include "core/version/version.h"
#include "features/settings/diagnostics_controller.h"
#include "features/shell/message_bar.h"
#include "features/wireless_client/wireless_providers.h"
#include "support/browser_fixture.h"
#include "support/test_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The log file of one test, with the filter rules it asked for; both undone
// when it goes.
class LogCapture {
public:
    explicit LogCapture(bool verbose)
    {
        if (verbose)
            QLoggingCategory::setFilterRules(QString::fromLatin1(kVerboseLoggingRules));
        LogFile::install(m_dir.path(), false);
    }
    ~LogCapture()
    {
        LogFile::uninstall();
        QLoggingCategory::setFilterRules(QString());
    }
    QString folder() const { return m_dir.path(); }
    QString text() const { return readText(m_dir.filePath(LogFile::kFileName)); }
    QStringList lines(const QString &category) const
    {
        return text().split(QLatin1Char('\n')).filter(QLatin1Char(' ') + category + QLatin1String(": "));
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

class DiagnosticsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void commandLinesForTheLog_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringList { "-s", "emulator-5554", "shell", "ls", "-la", "/sdcard/" }
                               << "/opt/adb -s emulator-5554 shell ls -la /sdcard/";
        QTest::newRow("blanks and quotes") << QStringList { "push", "/home/me/My File's.txt", "/sdcard/" }
                                           << "/opt/adb push '/home/me/My File'\\''s.txt' /sdcard/";
        QTest::newRow("pairing code") << QStringList { "pair", "192.168.1.20:37099", "482913" }
                                      << "/opt/adb pair 192.168.1.20:37099 <pairing code>";
        QTest::newRow("pairing code after options") << QStringList { "-H", "127.0.0.1", "pair", "10.0.0.2:40000",
            "482913" } << "/opt/adb -H 127.0.0.1 pair 10.0.0.2:40000 <pairing code>";
        QTest::newRow("a serial named pair")
            << QStringList { "-s", "pair", "shell", "echo", "482913" } << "/opt/adb -s pair shell echo 482913";
    }

    void commandLinesForTheLog()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(commandForLog(QStringLiteral("/opt/adb"), arguments), expected);
    }

    // Browsing the emulated phone with verbose logging records every adb call;
    // without it the adb category stays out of the log.
    void adbCallsAreLoggedOnlyWhenVerbose_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::newRow("verbose") << true;
        QTest::newRow("default") << false;
    }

    void adbCallsAreLoggedOnlyWhenVerbose()
    {
        QFETCH(bool, verbose);
        FakeAdb fake;
        fake.addPhone(
            { QStringLiteral("P1"), QStringLiteral("device"), QStringLiteral("Pixel"), QStringLiteral("H1"), {} });
        writeFile(fake.storage(QStringLiteral("P1")) + QStringLiteral("/notes.txt"), "phone notes");
        LogCapture log(verbose);
        {
            BrowserFixture fixture;
            QVERIFY(fixture.settle());
            QVERIFY(!fixture.device().value().entries.isEmpty());
        }
        const QStringList adb = log.lines(QStringLiteral("tarnwick.adb"));
        if (!verbose) {
            QVERIFY2(adb.isEmpty(), qPrintable(adb.join('\n')));
            return;
        }
        const QString program = FakeAdb::executable();
        QVERIFY2(!adb.filter(QStringLiteral("run ") + program + QStringLiteral(" devices -l")).isEmpty(),
            qPrintable(log.text()));
        QVERIFY2(!adb.filter(QRegularExpression(QStringLiteral("exit 0 after \\d+ ms: .* -s P1 shell "))).isEmpty(),
            qPrintable(log.text()));
        QVERIFY(log.text().contains(QStringLiteral("tarnwick.db: listing cache")));
        // The listing's contents are the phone's, not the log's.
        QVERIFY(!log.text().contains(QStringLiteral("phone notes")));
    }

    void pairingCodeStaysOutOfTheLog()
    {
        FakeAdb fake;
        LogCapture log(true);
        const AdbService adb(FakeAdb::executable());
        try {
            runTask(adb.pair(QStringLiteral("127.0.0.1:37099"), QStringLiteral("482913")));
        } catch (const std::exception &) {
            // Whether the fake pairs is beside the point.
        }
        QVERIFY(!log.lines(QStringLiteral("tarnwick.adb")).filter(QStringLiteral(" pair 127.0.0.1:37099")).isEmpty());
        QVERIFY2(!log.text().contains(QStringLiteral("482913")), qPrintable(log.text()));
    }

    // A whole companion session with every category on: the requests are in
    // the log, the PIN is nowhere in it.
    void companionSessionNeverLogsThePin()
    {
        const QString pin = QStringLiteral("73x9154q");
        const QString start = QStringLiteral("/storage/emulated/0");
        TempHome home;
        CompanionServer server(pin);
        server.writePhoneFile(start + QStringLiteral("/report.pdf"), QByteArray(300000, 'r'));
        QVERIFY(server.start());
        LogCapture log(true);
        {
            state::Container container;
            auto &controller = container.get<WirelessConnectionController>();
            runTask(controller.connect(QStringLiteral("127.0.0.1:%1").arg(server.port()), pin));
            QVERIFY(controller.value().connected);
            runTask(controller.load());
            runTask(controller.download(FileEntry { start + QStringLiteral("/report.pdf"), QStringLiteral("report.pdf"),
                false, FileLocation::device, 300000, {} }));
            QVERIFY(QFileInfo(home.path() + QStringLiteral("/Downloads/report.pdf")).isFile());
            const QString local = home.path() + QStringLiteral("/clip.bin");
            writeFile(local, QByteArray(200000, 'c'));
            runTask(controller.upload(local, QStringLiteral("clip.bin")));
            QVERIFY(QFileInfo(server.local(start + QStringLiteral("/clip.bin"))).isFile());
            controller.disconnect();
            QVERIFY(!controller.value().connected);
        }
        const QStringList http = log.lines(QStringLiteral("tarnwick.http"));
        QVERIFY2(http.size() >= 4, qPrintable(log.text()));
        QVERIFY2(!http.filter(QRegularExpression(QStringLiteral("GET /\\S+ answered 200 after \\d+ ms"))).isEmpty(),
            qPrintable(log.text()));
        QVERIFY2(!http.filter(QRegularExpression(QStringLiteral("POST /\\S+ answered 200 "))).isEmpty(),
            qPrintable(log.text()));
        QVERIFY2(!log.text().contains(pin), qPrintable(log.text()));
    }

    // The file rolls over at its size limit, keeps a fixed number of old
    // files, and the last lines are read across the roll-over in order.
    void logRotatesAndReadsBackAcrossFiles()
    {
        LogCapture log(false);
        const QString filler(1000, QLatin1Char('x'));
        const qint64 perFile = LogFile::kMaxBytes / 1000;
        const int total = int(perFile * (LogFile::kKept + 2) + 10);
        for (int i = 0; i < total; ++i)
            qWarning("line %d %s", i, qPrintable(filler));
        const QDir dir(log.folder());
        for (int n = 1; n <= LogFile::kKept; ++n)
            QVERIFY(dir.exists(LogFile::kFileName + QLatin1Char('.') + QString::number(n)));
        QVERIFY(!dir.exists(LogFile::kFileName + QLatin1Char('.') + QString::number(LogFile::kKept + 1)));
        qint64 sizes = 0;
        for (const QFileInfo &file : dir.entryInfoList(QDir::Files)) {
            QVERIFY(file.size() <= LogFile::kMaxBytes + 2000);
            sizes += file.size();
        }
        QVERIFY(sizes <= (LogFile::kKept + 1) * (LogFile::kMaxBytes + 2000));

        // More lines than the current file holds: the rest come from the one before.
        const int currentLines = int(log.text().count(QLatin1Char('\n')));
        const int wanted = currentLines + 5;
        const QStringList last = LogFile::lastLines(log.folder(), wanted);
        QCOMPARE(last.size(), wanted);
        for (int k = 0; k < wanted; ++k)
            QVERIFY2(
                last[k].contains(QStringLiteral(" line %1 ").arg(total - wanted + k)), qPrintable(last[k].left(80)));
    }

    void adbVersionAnswers_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("expected");
        QTest::newRow("answers") << "fake"
                                 << "Android Debug Bridge version 1.0.41";
        QTest::newRow("fails") << "failing"
                               << "failed with exit code 3: adb: broken install";
        QTest::newRow("missing") << "/nonexistent/adb"
                                 << "could not be started (";
        QTest::newRow("hangs") << "hanging"
                               << "no answer within 0.3 s";
    }

    void adbVersionAnswers()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        FakeAdb fake;
        QTemporaryDir dir;
        const QString hanging = dir.filePath(QStringLiteral("hanging"));
        writeFile(hanging, "#!/bin/sh\nexec sleep 30\n");
        QFile::setPermissions(hanging, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        fake.fail(QStringLiteral("version"), 3, QStringLiteral("adb: broken install"));
        if (program == QLatin1String("fake")) {
            fake.clearFailure(QStringLiteral("version"));
            program = FakeAdb::executable();
        } else if (program == QLatin1String("failing")) {
            program = FakeAdb::executable();
        } else if (program == QLatin1String("hanging")) {
            program = hanging;
        }
        const QString answer = runTask(DiagnosticsController::adbVersion(program, std::chrono::milliseconds(300)));
        QVERIFY2(answer.startsWith(expected), qPrintable(answer));
    }

    void copyPutsTheReportOnTheClipboard()
    {
        FakeAdb fake;
        LogCapture log(true);
        qWarning("the newest line before copying");
        BrowserFixture fixture;
        DiagnosticsController controller(
            fixture.container.get<AdbServiceProvider>(), fixture.container.get<MessageBar>(), log.folder());
        QSignalSpy copied(&controller, &DiagnosticsController::copied);
        controller.copy();
        QVERIFY(controller.busy());
        controller.copy(); // ignored while the first runs
        QVERIFY(copied.wait(10000));
        QVERIFY(!controller.busy());
        QCOMPARE(copied.size(), 1);
        const QString text = copied.first().first().toString();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0),
            QStringLiteral("Android Tarnwick %1 (build %2)")
                .arg(QStringLiteral(TARNWICK_VERSION_STRING), QStringLiteral(TARNWICK_BUILD_STRING)));
        QVERIFY(lines.value(1).startsWith(QStringLiteral("Qt: ") + QString::fromLatin1(qVersion())));
        QVERIFY(lines.value(2).startsWith(QStringLiteral("OS: ")));
        QCOMPARE(
            lines.value(3), QStringLiteral("adb: %1 — Android Debug Bridge version 1.0.41").arg(FakeAdb::executable()));
        QVERIFY(text.contains(QStringLiteral("the newest line before copying")));
        QCOMPARE(fixture.container.get<MessageBar>().text(), QStringLiteral("Diagnostics copied to the clipboard"));
    }
};

QTEST_MAIN(DiagnosticsTest)
#include "tst_diagnostics.moc"
