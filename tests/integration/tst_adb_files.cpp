#include "data/adb/adb_service.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace tarnwick;

namespace {

const QString kSerial = QStringLiteral("R58M0FILES");

// Names the phone's shell must take as one word each.
const QStringList kHostileNames {
    QStringLiteral("it's Bob's"),
    QStringLiteral("semi;colon && echo x"),
    QStringLiteral("dollar $HOME $(id)"),
    QStringLiteral("back`id`quote"),
    QStringLiteral("star*"),
    QStringLiteral("Фото 写真 🎉"),
    QStringLiteral("-rf"),
    QStringLiteral("two  blanks"),
    QStringLiteral("quote\"d \\ slash"),
};

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Every item under a folder: relative path -> content (or "<dir>").
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> items;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        items.insert(path.mid(root.size() + 1),
            it.fileInfo().isDir() ? QByteArray("<dir>") : (file.open(QIODevice::ReadOnly) ? file.readAll() : "?"));
    }
    return items;
}

template <typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        test::runTask(std::move(task));
    } catch (const AdbException &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

class AdbFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FakeAdb> m_fake;
    QString m_storage;

    AdbService adb() const { return AdbService(test::FakeAdb::executable()); }

private slots:
    void init()
    {
        m_fake = std::make_unique<test::FakeAdb>();
        m_fake->addPhone({ kSerial, QStringLiteral("device"), QStringLiteral("Pixel_8"), {}, {} });
        m_storage = m_fake->storage(kSerial);
        // A sibling that a glob or a split word would hit.
        writeFile(m_storage + QStringLiteral("/starfish"), "fish");
        writeFile(m_storage + QStringLiteral("/two"), "two");
        writeFile(m_storage + QStringLiteral("/blanks"), "blanks");
        QDir(m_storage).mkpath(QStringLiteral("HOME"));
    }

    // Each test's fake goes before the next one's comes: it restores FAKE_ADB_HOME.
    void cleanup() { m_fake.reset(); }

    void hostileNames_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : kHostileNames)
            QTest::newRow(qPrintable(name)) << name;
    }

    // Each operation through the phone's shell on a name full of shell syntax:
    // the right item changes and nothing else does.
    void hostileNames()
    {
        QFETCH(QString, name);
        const AdbService service = adb();
        const QString folder = QStringLiteral("/sdcard/") + name;
        const QMap<QString, QByteArray> untouched = snapshot(m_storage);

        test::runTask(service.mkdir(kSerial, folder + QStringLiteral("/") + name));
        test::runTask(service.mkdir(kSerial, folder)); // already there: fine
        writeFile(m_storage + QLatin1Char('/') + name + QLatin1Char('/') + name + QStringLiteral(".txt"), "12345");

        const QString listedName = QString(name).replace(QStringLiteral("  "), QStringLiteral(" "));
        const QList<FileEntry> entries = test::runTask(service.list(kSerial, folder));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].name, listedName);
        QCOMPARE(entries[0].path, folder + QLatin1Char('/') + listedName);
        QVERIFY(entries[0].isDir);
        QCOMPARE(entries[1].name, listedName + QStringLiteral(".txt"));
        QCOMPARE(entries[1].size, 5);
        QVERIFY(entries[1].modified.has_value());
        QCOMPARE(entries[1].location, FileLocation::device);

        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".txt");
        QCOMPARE(test::runTask(service.statSize(kSerial, file)), 5);

        const QString moved = QStringLiteral("/sdcard/HOME/") + name + QStringLiteral(" moved");
        test::runTask(service.move(kSerial, file, moved));
        QCOMPARE(test::runTask(service.statSize(kSerial, file)), -1);
        QCOMPARE(test::runTask(service.statSize(kSerial, moved)), 5);

        test::runTask(service.remove(kSerial, folder));
        test::runTask(service.remove(kSerial, moved));
        QCOMPARE(snapshot(m_storage), untouched);

        // Every path reached the phone as one quoted word.
        const QString quoted = AdbService::q(folder);
        QVERIFY(m_fake->log().contains(QStringList { QStringLiteral("-s"), kSerial, QStringLiteral("shell"),
            QStringLiteral("ls"), QStringLiteral("-la"), quoted }));
        QVERIFY(m_fake->log().contains(QStringList { QStringLiteral("-s"), kSerial, QStringLiteral("shell"),
            QStringLiteral("rm"), QStringLiteral("-rf"), quoted }));
    }

    void commandsAndPrefix()
    {
        const AdbService service = adb();
        writeFile(m_storage + QStringLiteral("/DCIM/a.jpg"), "jpeg");
        for (const QString &path : { QStringLiteral("/sdcard"), QStringLiteral("/sdcard/") }) {
            const QList<FileEntry> entries = test::runTask(service.list(kSerial, path));
            QStringList paths;
            for (const FileEntry &entry : entries)
                paths.append(entry.path);
            QCOMPARE(paths,
                (QStringList { "/sdcard/DCIM", "/sdcard/HOME", "/sdcard/blanks", "/sdcard/starfish", "/sdcard/two" }));
        }
        // The same folder by its other name.
        QCOMPARE(test::runTask(service.list(kSerial, QStringLiteral("/storage/emulated/0/DCIM"))).value(0).path,
            QStringLiteral("/storage/emulated/0/DCIM/a.jpg"));
        test::runTask(service.mkdir(kSerial, QStringLiteral("/sdcard/x/y")));
        test::runTask(service.move(kSerial, QStringLiteral("/sdcard/x/y"), QStringLiteral("/sdcard/z")));
        const QList<QStringList> expected {
            { "-s", kSerial, "shell", "ls", "-la", "'/sdcard'" },
            { "-s", kSerial, "shell", "ls", "-la", "'/sdcard/'" },
            { "-s", kSerial, "shell", "ls", "-la", "'/storage/emulated/0/DCIM'" },
            { "-s", kSerial, "shell", "mkdir", "-p", "'/sdcard/x/y'" },
            { "-s", kSerial, "shell", "mv", "'/sdcard/x/y'", "'/sdcard/z'" },
        };
        QCOMPARE(m_fake->log(), expected);
    }

    void failures()
    {
        const AdbService service = adb();
        QCOMPARE(failureOf(service.list(kSerial, QStringLiteral("/sdcard/nope"))),
            QStringLiteral("ls failed: ls: /sdcard/nope: No such file or directory"));
        QCOMPARE(failureOf(service.mkdir(kSerial, QStringLiteral("/sdcard/starfish/sub"))),
            QStringLiteral("mkdir failed: mkdir: '/sdcard/starfish/sub': Not a directory"));
        QVERIFY(failureOf(service.move(kSerial, QStringLiteral("/sdcard/nope"), QStringLiteral("/sdcard/x")))
                    .startsWith(QStringLiteral("mv failed: mv: ")));
        m_fake->fail(QStringLiteral("shell-rm"), 1, QStringLiteral("  rm: /sdcard/x: Read-only file system \n"));
        QCOMPARE(failureOf(service.remove(kSerial, QStringLiteral("/sdcard/x"))),
            QStringLiteral("rm failed: rm: /sdcard/x: Read-only file system"));
        QCOMPARE(test::runTask(service.statSize(kSerial, QStringLiteral("/sdcard/nope"))), -1);
        m_fake->fail(QStringLiteral("shell-stat"), 0, {}, QStringLiteral("twelve\n"));
        QCOMPARE(test::runTask(service.statSize(kSerial, QStringLiteral("/sdcard/two"))), -1);

        const AdbService missing(QDir::temp().filePath(QStringLiteral("no-such-adb-here")));
        QVERIFY_THROWS_EXCEPTION(
            ProcessStartException, test::runTask(missing.list(kSerial, QStringLiteral("/sdcard"))));
        QVERIFY_THROWS_EXCEPTION(ProcessStartException, test::runTask(missing.statSize(kSerial, QStringLiteral("/x"))));
        QVERIFY_THROWS_EXCEPTION(ProcessStartException, test::runTask(missing.remove(kSerial, QStringLiteral("/x"))));
    }

    void namesOnlyFallback()
    {
        const AdbService service = adb();
        QDir(m_storage).mkpath(QStringLiteral("empty"));
        QVERIFY(test::runTask(service.list(kSerial, QStringLiteral("/sdcard/empty/"))).isEmpty());
        QCOMPARE(m_fake->log().last(), (QStringList { "-s", kSerial, "shell", "ls", "-p1", "'/sdcard/empty/'" }));

        // A phone whose long listing has other columns: names and folder flags only.
        QFile shortColumns(QStringLiteral(TARNWICK_TEST_DATA "/adb/short_columns.txt"));
        QVERIFY(shortColumns.open(QIODevice::ReadOnly));
        m_fake->fail(QStringLiteral("shell-ls -la"), 0, {}, QString::fromUtf8(shortColumns.readAll()));
        QDir(m_storage).mkpath(QStringLiteral(".AndroidTarnwickTrash"));
        const QList<FileEntry> entries = test::runTask(service.list(kSerial, QStringLiteral("/sdcard")));
        const QList<FileEntry> expected {
            { "/sdcard/empty", "empty", true, FileLocation::device, -1, std::nullopt },
            { "/sdcard/HOME", "HOME", true, FileLocation::device, -1, std::nullopt },
            { "/sdcard/blanks", "blanks", false, FileLocation::device, -1, std::nullopt },
            { "/sdcard/starfish", "starfish", false, FileLocation::device, -1, std::nullopt },
            { "/sdcard/two", "two", false, FileLocation::device, -1, std::nullopt },
        };
        QCOMPARE(entries, expected);
    }

    void trashFolderIsNeverListed()
    {
        QDir(m_storage).mkpath(QStringLiteral(".AndroidTarnwickTrash/old"));
        const QList<FileEntry> entries = test::runTask(adb().list(kSerial, QStringLiteral("/sdcard/")));
        for (const FileEntry &entry : entries)
            QVERIFY(entry.name != QLatin1String(".AndroidTarnwickTrash"));
        QCOMPARE(entries.size(), 4);
    }

    // Without the shell protocol a failing command exits 0 and its error text
    // arrives on standard output, where it must not become an entry.
    void phoneWithoutShellProtocol()
    {
        m_fake->dropShellProtocol(kSerial);
        const AdbService service = adb();
        const QList<FileEntry> entries = test::runTask(service.list(kSerial, QStringLiteral("/sdcard")));
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries.last().name, QStringLiteral("two"));
        QCOMPARE(entries.last().size, 3);
        QVERIFY(test::runTask(service.list(kSerial, QStringLiteral("/sdcard/nope"))).isEmpty());
        QCOMPARE(test::runTask(service.statSize(kSerial, QStringLiteral("/sdcard/nope"))), -1);
        QCOMPARE(test::runTask(service.statSize(kSerial, QStringLiteral("/sdcard/two"))), 3);
    }
};

QTEST_GUILESS_MAIN(AdbFilesTest)
#include "tst_adb_files.moc"
