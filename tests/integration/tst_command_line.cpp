#include "core/version/version.h"

#include <QProcess>
#include <QTest>

// The executable's own command line, run as a user would run it.
class CommandLineTest : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // No display at all: what only prints must not need one.
    static Run run(const QStringList &arguments, bool display)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!display) {
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TARNWICK_APP_EXECUTABLE), arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
    }

private slots:
    void versionPrintsNameVersionAndBuild_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("long") << "--version";
        QTest::newRow("short") << "-v";
    }

    void versionPrintsNameVersionAndBuild()
    {
        QFETCH(QString, option);
        const Run result = run({ option }, false);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out,
            QStringLiteral("Android Tarnwick %1 (build %2)\n")
                .arg(QStringLiteral(TARNWICK_VERSION_STRING), QStringLiteral(TARNWICK_BUILD_STRING)));
        QCOMPARE(result.err, QString());
    }

    void helpNamesEveryOption()
    {
        const Run result = run({ QStringLiteral("--help") }, false);
        QCOMPARE(result.exitCode, 0);
        for (const char *option : { "--version", "--verbose", "--self-test", "--help" })
            QVERIFY2(result.out.contains(QLatin1String(option)), qPrintable(result.out));
    }

    void unknownOptionFailsWithReason()
    {
        const Run result = run({ QStringLiteral("--no-such-option") }, true);
        QVERIFY(result.exitCode != 0);
        QVERIFY2(result.err.contains(QStringLiteral("no-such-option")), qPrintable(result.err));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
