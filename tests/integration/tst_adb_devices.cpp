/*
 * Checks how AdbService reads device lists, reports errors, asks phones questions, quotes text for
 * a shell and finds the adb program. The adb tests set up a FakeAdb first, hand its executable to
 * the service, run the returned task to its end with runTask, then compare the result and often
 * the logged command lines. The quoting tests use a real sh instead, and the search tests build
 * folders and environment variables step by step, each step relying on what the earlier ones left
 * in place.
 */
#include "data/adb/adb_service.h"
#include "support/test_support.h"

#include <QDir>
#include <QTest>

using namespace tarnwick;
using tarnwick::adb::AdbDevice;

// QTest keeps table cells as meta-type values, so the list type has to be known there for
// addColumn and QFETCH to carry it.
Q_DECLARE_METATYPE(QList<AdbDevice>)

namespace {
// Builds an expected entry. The authorized flag is derived from the state, and only the exact word
// "device" sets it: "offline", "unauthorized" and "unknown" all give false. A row that needed
// another pairing could not use this helper.
AdbDevice device(const char *serial, const char *model, const char *state)
{
    return { QString::fromUtf8(serial), QString::fromUtf8(model), QByteArray(state) == "device",
        QString::fromUtf8(state) };
}

// Full comparison: AdbDevice's own equality looks at the serial only.
bool same(const QList<AdbDevice> &a, const QList<AdbDevice> &b)
{
    // Must come first: the loop below indexes b with a's positions.
    if (a.size() != b.size())
        return false;
    // Compares position by position, so the same devices in another order count as different.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].serial != b[i].serial || a[i].model != b[i].model || a[i].state != b[i].state
            || a[i].authorized != b[i].authorized)
            return false;
    }
    return true;
}

// Text for failure messages. An empty model stays visible as two adjacent bars: serial X1 with no
// model gives "X1||device|auth".
QString describe(const QList<AdbDevice> &devices)
{
    QStringList parts;
    for (const AdbDevice &d : devices)
        parts << QStringLiteral("%1|%2|%3|%4").arg(d.serial, d.model, d.state, d.authorized ? "auth" : "-");
    return parts.join(QStringLiteral(", "));
}
} // namespace

class AdbDevicesTest : public QObject {
    Q_OBJECT
private slots:
    // Rows for listing(): raw adb output beside the devices it must yield. The header line never
    // becomes a device. Without a model field the serial stands in as the model.
    void listing_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QList<AdbDevice>>("expected");
        QTest::newRow("header and empty line only")
            << QByteArray("List of devices attached\n\n") << QList<AdbDevice> {};
        QTest::newRow("usb device with model") << QByteArray(
            "List of devices attached\n"
            "R58M123ABC             device usb:1-1 product:p1 model:Pixel_7 device:panther transport_id:1\n\n")
                                               << QList<AdbDevice> { device("R58M123ABC", "Pixel_7", "device") };
        QTest::newRow("network serial offline, no model")
            << QByteArray("List of devices attached\n192.0.2.9:5555         offline transport_id:4\n")
            << QList<AdbDevice> { device("192.0.2.9:5555", "192.0.2.9:5555", "offline") };
        // With no second word on the line the state becomes "unknown", which also leaves the
        // device unauthorized.
        QTest::newRow("serial only") << QByteArray("List of devices attached\nLONELY\n")
                                     << QList<AdbDevice> { device("LONELY", "LONELY", "unknown") };
        // A model field with nothing after the colon is kept as an empty string; the fallback to
        // the serial applies only when the field is absent.
        QTest::newRow("model: alone is an empty model")
            << QByteArray("List of devices attached\nX1 device model: product:q\n")
            << QList<AdbDevice> { device("X1", "", "device") };
        // Leading blanks, a tab as separator, a trailing blank and the carriage returns must all
        // stay out of the values: the first device is exactly "A1" with state "unauthorized".
        QTest::newRow("CR LF, blank lines and unauthorized")
            << QByteArray("List of devices attached\r\n\r\n  A1\tunauthorized usb:2-1 transport_id:2 \r\n"
                          "B2 device model:Tab_S9\r\n")
            << QList<AdbDevice> { device("A1", "A1", "unauthorized"), device("B2", "Tab_S9", "device") };
    }

    void listing()
    {
        QFETCH(QByteArray, output);
        QFETCH(QList<AdbDevice>, expected);
        test::FakeAdb fake;
        fake.setDevicesOutput(output);
        AdbService adb(test::FakeAdb::executable());
        const auto devices = test::runTask(adb.devices());
        QVERIFY2(same(devices, expected), qPrintable(describe(devices) + QStringLiteral(" vs ") + describe(expected)));
        // The log must hold this one command and no other. The -l switch makes adb print the long
        // form, which has the model fields.
        QCOMPARE(fake.log(), (QList<QStringList> { { QStringLiteral("devices"), QStringLiteral("-l") } }));
    }

    void listingInAdbsOwnFormat()
    {
        test::FakeAdb fake;
        // The braces hold serial, state, model, hardware id and installed packages; here the last
        // two are left empty.
        fake.addPhone({ QStringLiteral("R58M1"), QStringLiteral("device"), QStringLiteral("Pixel_8"), {}, {} });
        fake.addPhone({ QStringLiteral("R58M2"), QStringLiteral("unauthorized"), {}, {}, {} });
        fake.addPhone({ QStringLiteral("192.0.2.4:5555"), QStringLiteral("offline"), {}, {}, {} });
        AdbService adb(test::FakeAdb::executable());
        const auto devices = test::runTask(adb.devices());
        // The network phone was added last but is expected first: the list follows the serials,
        // not the order of adding.
        const QList<AdbDevice> expected { device("192.0.2.4:5555", "192.0.2.4:5555", "offline"),
            device("R58M1", "Pixel_8", "device"), device("R58M2", "R58M2", "unauthorized") };
        QVERIFY2(same(devices, expected), qPrintable(describe(devices)));
    }

    void failures()
    {
        test::FakeAdb fake;
        // Makes the devices command exit with 1 and this error text. Its two leading blanks follow
        // the one after the colon in the message, giving the three blanks expected below.
        fake.fail(QStringLiteral("devices"), 1, QStringLiteral("  cannot connect to daemon\n"));
        AdbService adb(test::FakeAdb::executable());
        try {
            test::runTask(adb.devices());
            // QFAIL returns from the whole slot, so a call that does not throw never reaches the
            // checks further down.
            QFAIL("no error");
        } catch (const AdbException &e) {
            // An adb that ran and exited with an error must stay distinguishable from one that
            // could not be found.
            QVERIFY(!dynamic_cast<const AdbNotFoundException *>(&e));
            // Standard error as it came, not trimmed.
            QCOMPARE(e.message(), QStringLiteral("adb devices failed:   cannot connect to daemon\n"));
        }

        QTemporaryDir dir;
        AdbService missing(dir.filePath(QStringLiteral("no-such-adb")));
        try {
            test::runTask(missing.devices());
            QFAIL("no error");
        } catch (const AdbNotFoundException &e) {
            QCOMPARE(errorText(e),
                QStringLiteral("AdbException: ADB not found. Open Settings → Download Platform Tools, "
                               "or connect a device with USB debugging enabled."));
        }
        // A file that is there but cannot be run counts as not found too.
        const QString notExecutable = dir.filePath(QStringLiteral("adb"));
        // Opening for writing creates an empty file without execute permission; the temporary
        // QFile closes it at the end of the statement.
        QFile(notExecutable).open(QIODevice::WriteOnly);
        QVERIFY_THROWS_EXCEPTION(AdbNotFoundException, test::runTask(AdbService(notExecutable).devices()));
        // The queries answer none / false instead of failing.
        QCOMPARE(test::runTask(missing.hardwareId(QStringLiteral("X"))), std::nullopt);
        QCOMPARE(test::runTask(missing.isAppInstalled(QStringLiteral("X"))), false);
        // Unlike the two queries, disconnect passes the failure to start on to its caller.
        QVERIFY_THROWS_EXCEPTION(
            ProcessStartException, test::runTask(missing.disconnect(QStringLiteral("1.2.3.4:5555"))));
    }

    void queries()
    {
        test::FakeAdb fake;
        fake.addPhone({ QStringLiteral("WITH"), QStringLiteral("device"), QStringLiteral("P"), QStringLiteral("HW-42"),
            { QStringLiteral("com.example.other"), QString::fromLatin1(AdbService::kCompanionAppId) } });
        fake.addPhone({ QStringLiteral("WITHOUT"), QStringLiteral("device"), QStringLiteral("P"), {},
            { QStringLiteral("com.example.other") } });
        AdbService adb(test::FakeAdb::executable());

        QCOMPARE(
            test::runTask(adb.hardwareId(QStringLiteral("WITH"))), std::optional<QString>(QStringLiteral("HW-42")));
        QCOMPARE(test::runTask(adb.hardwareId(QStringLiteral("WITHOUT"))), std::nullopt); // prints nothing
        QCOMPARE(test::runTask(adb.hardwareId(QStringLiteral("GONE"))), std::nullopt); // exit 1
        QVERIFY(test::runTask(adb.isAppInstalled(QStringLiteral("WITH"))));
        // WITHOUT does have another package installed, so the answer must depend on the companion
        // app's id.
        QVERIFY(!test::runTask(adb.isAppInstalled(QStringLiteral("WITHOUT"))));

        const ProcessResult result = test::runTask(adb.disconnect(QStringLiteral("WITH")));
        QCOMPARE(result.exitCode, 0);

        const QString app = QString::fromLatin1(AdbService::kCompanionAppId);
        // The expected command goes through the same withStatusLine as the service, so this checks
        // that it is applied, not what it adds.
        const auto onPhone = [](const QString &serial, const QStringList &words) {
            return QStringList { "-s", serial, "shell" } + adb::withStatusLine(words);
        };
        // The log is compared in full and in order, so moving, adding or removing a call above
        // means changing this list too. The disconnect command names its serial directly, without
        // -s or shell.
        const QList<QStringList> expected {
            onPhone("WITH", { "getprop", "ro.serialno" }),
            onPhone("WITHOUT", { "getprop", "ro.serialno" }),
            onPhone("GONE", { "getprop", "ro.serialno" }),
            onPhone("WITH", { "pm", "list", "packages", "--user", "0", app }),
            onPhone("WITHOUT", { "pm", "list", "packages", "--user", "0", app }),
            { "disconnect", "WITH" },
        };
        QCOMPARE(fake.log(), expected);
    }

    // Each text must come back from sh as one unchanged word. Without quoting, the "blanks" row
    // would split into three arguments, and printf would join them as "/sdcard/MyFiles/ab".
    void quotingSurvivesAPosixShell_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("/sdcard/DCIM");
        QTest::newRow("blanks") << QStringLiteral("/sdcard/My  Files/a b");
        QTest::newRow("apostrophes") << QStringLiteral("it's Bob's 'file'");
        QTest::newRow("separators") << QStringLiteral("a;b && c | d > e");
        QTest::newRow("substitutions") << QStringLiteral("$(rm -rf x) `id` ${HOME} $HOME");
        QTest::newRow("globs") << QStringLiteral("*.jpg ? [a-z]");
        // The newline at the end also requires that the process output is not trimmed.
        QTest::newRow("newlines") << QStringLiteral("line1\nline2\n");
        QTest::newRow("backslashes and quotes") << QStringLiteral("a\\'b\"c\\");
        QTest::newRow("non-ASCII") << QStringLiteral("Фото — 写真 🎉");
        QTest::newRow("leading dash") << QStringLiteral("-rf");
        // A null string; QCOMPARE treats it as equal to empty output.
        QTest::newRow("empty") << QString();
    }

    void quotingSurvivesAPosixShell()
    {
        QFETCH(QString, text);
        // printf %s adds no newline and leaves backslashes in its argument alone, which echo does
        // not promise in every shell.
        const QStringList arguments { QStringLiteral("-c"), QStringLiteral("printf %s ") + AdbService::q(text) };
        const ProcessResult result = test::runTask(runProcess(QStringLiteral("sh"), arguments));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.standardOutput, text);
    }

    void quotingForm()
    {
        QCOMPARE(AdbService::q(QStringLiteral("a b")), QStringLiteral("'a b'"));
        // An apostrophe cannot be escaped inside single quotes, so the quote is closed, an escaped
        // apostrophe added and a new quote opened: 'it' then \' then 's'.
        QCOMPARE(AdbService::q(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    }

    // Adds candidates one at a time and asks again after each. Files stay in place between steps,
    // so a later find also shows which location wins. With nothing found, the answer is the bare
    // name "adb".
    void findAdbCandidates()
    {
        test::TempHome home;
        QTemporaryDir emptyPath;
        const test::EnvGuard path("PATH", QFile::encodeName(emptyPath.path()));
        QCOMPARE(AdbService::findAdb(), QStringLiteral("adb"));

        const QString linuxSdk = home.path() + QStringLiteral("/Android/Sdk/platform-tools");
        QDir().mkpath(linuxSdk);
        // Opening creates the file but not its folders, hence the mkpath before it. An empty file
        // without execute permission is enough for this location.
        QFile(linuxSdk + QStringLiteral("/adb")).open(QIODevice::WriteOnly);
        QCOMPARE(AdbService::findAdb(), linuxSdk + QStringLiteral("/adb"));

        // The macOS location comes first; a folder named adb does not count.
        const QString macSdk = home.path() + QStringLiteral("/Library/Android/sdk/platform-tools");
        QDir().mkpath(macSdk + QStringLiteral("/adb"));
        QCOMPARE(AdbService::findAdb(), linuxSdk + QStringLiteral("/adb"));
        // The folder has to go before a file of the same name can be created.
        QDir(macSdk + QStringLiteral("/adb")).removeRecursively();
        QFile(macSdk + QStringLiteral("/adb")).open(QIODevice::WriteOnly);
        QCOMPARE(AdbService::findAdb(), macSdk + QStringLiteral("/adb"));

        // Without HOME, USERPROFILE is the home folder; without both, "".
        qunsetenv("HOME");
        qputenv("USERPROFILE", QFile::encodeName(home.path()));
        QCOMPARE(AdbService::findAdb(), macSdk + QStringLiteral("/adb"));
        qunsetenv("USERPROFILE");
        // With an empty home the candidate becomes an absolute path from the root, which may
        // really exist on the machine running the test, so the expected value depends on that.
        QCOMPARE(AdbService::findAdb(),
            QFileInfo::exists(QStringLiteral("/Library/Android/sdk/platform-tools/adb"))
                ? QStringLiteral("/Library/Android/sdk/platform-tools/adb")
                : QStringLiteral("adb"));
    }

    // An application started from the Finder has a minimal PATH: the SDK
    // variables and the package managers' folders are tried before it.
    void findAdbBeyondTheHomeFolder()
    {
        test::TempHome home;
        QTemporaryDir tools;
        const auto makeAdb = [&tools](const QString &folder) {
            QDir().mkpath(tools.filePath(folder));
            QFile file(tools.filePath(folder + QStringLiteral("/adb")));
            file.open(QIODevice::WriteOnly);
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return file.fileName();
        };
        const QString onPath = makeAdb(QStringLiteral("bin"));
        const QString sdkRoot = makeAdb(QStringLiteral("sdk-root/platform-tools"));
        const QString androidHome = makeAdb(QStringLiteral("android-home/platform-tools"));
        // The guards are set from the weakest source to the strongest and stay in force together,
        // so each new answer proves that the source just added beats those before it.
        const test::EnvGuard path("PATH", QFile::encodeName(tools.filePath(QStringLiteral("bin"))));
        QCOMPARE(AdbService::findAdb(), onPath);

        const test::EnvGuard root("ANDROID_SDK_ROOT", QFile::encodeName(tools.filePath(QStringLiteral("sdk-root"))));
        QCOMPARE(AdbService::findAdb(), sdkRoot);
        const test::EnvGuard android("ANDROID_HOME", QFile::encodeName(tools.filePath(QStringLiteral("android-home"))));
        QCOMPARE(AdbService::findAdb(), androidHome);

        const QStringList candidates = AdbService::adbCandidates();
        // Skips the first three entries and compares the whole remainder, so an extra candidate at
        // the end fails as well. The adb found through PATH is not in this list.
        QCOMPARE(candidates.mid(3),
            (QStringList {
                androidHome, sdkRoot, QStringLiteral("/opt/homebrew/bin/adb"), QStringLiteral("/usr/local/bin/adb") }));

        // The home folder's SDK still comes first.
        const QString macSdk = home.path() + QStringLiteral("/Library/Android/sdk/platform-tools");
        QDir().mkpath(macSdk);
        QFile(macSdk + QStringLiteral("/adb")).open(QIODevice::WriteOnly);
        // ANDROID_HOME, ANDROID_SDK_ROOT and PATH all still lead to an adb here, so this result
        // shows precedence.
        QCOMPARE(AdbService::findAdb(), macSdk + QStringLiteral("/adb"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(AdbDevicesTest)
#include "tst_adb_devices.moc"
