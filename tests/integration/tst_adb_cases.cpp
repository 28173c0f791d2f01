// One table of adb cases, run over the fake adb and over the real adb client
// with emulated phones (TARNWICK_ADB_BACKEND picks one; both when unset). The
// same case asserts the same outcome on both: where they disagree, the fake
// or the application is wrong. Cases that touch a command's exit status also
// run on phones without the shell protocol, where adb cannot tell it.
#include "core/models/trash_item.h"
#include "data/adb/adb_parser.h"
#include "data/adb/adb_service.h"
#include "features/browser/thumbnails/phone_thumbnails.h"
#include "support/adb_backends.h"
#include "support/browser_fixture.h"
#include "support/jpeg_fixture.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Opens the row's backend as `phones`, or skips the row saying why.
#define OPEN_BACKEND(phones)                                                                                           \
    QFETCH(QString, backend);                                                                                          \
    QFETCH(bool, shellProtocol);                                                                                       \
    Q_UNUSED(shellProtocol);                                                                                           \
    QString whyNot;                                                                                                    \
    const std::unique_ptr<AdbBackend> phones = AdbBackend::make(backend, &whyNot);                                     \
    if (!phones)                                                                                                       \
        QSKIP(qPrintable(whyNot));

const QString kCompanion = QString::fromLatin1(AdbService::kCompanionAppId);

void backendRows(bool bothProtocols)
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("shellProtocol");
    for (const QString &backend : AdbBackend::chosen()) {
        QTest::newRow(qPrintable(backend)) << backend << true;
        if (bothProtocols)
            QTest::newRow(qPrintable(backend + QStringLiteral(" without shell protocol"))) << backend << false;
    }
}

PhoneSettings plainPhone(const QString &name, bool shellProtocol = true)
{
    PhoneSettings settings;
    settings.name = name;
    settings.model = QStringLiteral("Pixel_8");
    settings.serialno = QStringLiteral("HW-") + name;
    settings.shellProtocol = shellProtocol;
    return settings;
}

QByteArray randomBytes(qsizetype size)
{
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator::global()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A file under exactly these name bytes (Qt's file classes take names as UTF-8).
void writeExactly(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
}

template <typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        test::runTask(std::move(task), 30000);
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return QStringLiteral("(no error)");
}

struct Outcome {
    QList<TransferProgress> records;
    QString error;
};

QCoro::Task<Outcome> drain(QCoro::AsyncGenerator<TransferProgress> sequence)
{
    Outcome outcome;
    try {
        for (auto it = co_await sequence.begin(); it != sequence.end(); co_await ++it)
            outcome.records.append(*it);
    } catch (const std::exception &e) {
        outcome.error = errorText(e);
    }
    co_return outcome;
}

Outcome transfer(QCoro::AsyncGenerator<TransferProgress> sequence)
{
    return test::runTask(drain(std::move(sequence)), 60000);
}

QList<double> fractions(const Outcome &outcome)
{
    QList<double> values;
    for (const TransferProgress &record : outcome.records) {
        if (record.fraction >= 0 && !record.done)
            values.append(record.fraction);
    }
    return values;
}

// A successful transfer: rising fractions within 0..1, clean messages, one final record.
void checkSuccessful(const Outcome &outcome)
{
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    QVERIFY(!outcome.records.isEmpty());
    QCOMPARE(outcome.records.last(), TransferProgress::finished());
    double last = 0;
    for (qsizetype i = 0; i + 1 < outcome.records.size(); ++i) {
        const TransferProgress &record = outcome.records[i];
        QVERIFY(!record.done);
        QVERIFY2(!record.message.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]"))),
            qPrintable(record.message));
        if (record.fraction >= 0) {
            QVERIFY(record.fraction >= last && record.fraction <= 1.0);
            last = record.fraction;
        }
    }
}

QDateTime modifiedOf(const QString &path)
{
    return QFileInfo(path).lastModified();
}

void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

QStringList sortedPaths(const QList<FileEntry> &entries)
{
    QStringList paths;
    for (const FileEntry &entry : entries)
        paths << entry.path;
    paths.sort();
    return paths;
}

struct Found {
    QList<FileEntry> entries;
    SearchBatch::End end = SearchBatch::End::none;
};

QCoro::Task<Found> collect(QCoro::AsyncGenerator<SearchBatch> search)
{
    Found found;
    for (auto it = co_await search.begin(); it != search.end(); co_await ++it) {
        found.entries += (*it).found;
        found.end = (*it).end;
    }
    co_return found;
}

QColor centreOf(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
        && std::abs(a.blue() - b.blue()) < 40;
}

// Names the phone's shell must take as one word each, and one whose bytes are not UTF-8.
QStringList hostileNameTable()
{
    return {
        QStringLiteral("it's Bob's"),
        QStringLiteral("semi;colon && echo x"),
        QStringLiteral("dollar $HOME $(id)"),
        QStringLiteral("back`id`quote"),
        QStringLiteral("star*"),
        QStringLiteral("Фото 写真 🎉"),
        QStringLiteral("-rf"),
        QStringLiteral("two  blanks"),
        QStringLiteral("quote\"d \\ slash"),
        QStringLiteral(" lead"),
        QStringLiteral("trail "),
        QStringLiteral("tab\there"),
        QStringLiteral("new\nline"),
        QStringLiteral("x -> y"),
        adb::decodeDeviceName("caf\xe9 \xff") + QStringLiteral(" café"),
    };
}

// A folder of many files of mixed sizes, a few in folders of their own, one
// folder empty; each file with a time of its own.
void writeManyFiles(const QString &root, int count)
{
    const QDateTime base = QDateTime::currentDateTime().addDays(-90);
    for (int i = 0; i < count; ++i) {
        const QString path = root + (i % 9 == 0 ? QStringLiteral("/sub %1/").arg(i % 2) : QStringLiteral("/"))
            + QStringLiteral("IMG_%1 it's.jpg").arg(i);
        test::writeFile(path, randomBytes(i == 3 ? 900 * 1024 : (i * 7919) % 20000));
        setModified(path, base.addSecs(i * 3600));
    }
    QDir().mkpath(root + QStringLiteral("/empty"));
}

// Every file's time, to the second, by its path under the root.
QMap<QString, qint64> timesUnder(const QString &root)
{
    QMap<QString, qint64> times;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        times.insert(path.mid(root.size()), it.fileInfo().lastModified().toSecsSinceEpoch());
    }
    return times;
}

// The adb clients this process started that still run a pull or a push.
QStringList transfersStillRunning()
{
    QStringList found;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1) != self.toLatin1())
            continue;
        QFile line(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!line.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = line.readAll().split('\0');
        if (words.contains("pull") || words.contains("push"))
            found << pid;
    }
    return found;
}

// Drains the transfer, cancelling it once some bytes are across.
QCoro::Task<Outcome> drainCancelling(
    QCoro::AsyncGenerator<TransferProgress> sequence, std::shared_ptr<CancelToken> cancel)
{
    Outcome outcome;
    try {
        for (auto it = co_await sequence.begin(); it != sequence.end(); co_await ++it) {
            outcome.records.append(*it);
            if ((*it).bytesDone > 0)
                cancel->cancel();
        }
    } catch (const std::exception &e) {
        outcome.error = errorText(e);
    }
    co_return outcome;
}

} // namespace

class AdbCasesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Progress comes only through a terminal; the service makes one.
        qunsetenv("TERM");
    }

    // ---- devices and what the phone tells about itself

    void devicesAndQueries_data() { backendRows(false); }
    void devicesAndQueries()
    {
        OPEN_BACKEND(phones);
        PhoneSettings first = plainPhone(QStringLiteral("A1"));
        first.packages = { QStringLiteral("com.example.other"), kCompanion };
        first.properties = { { QStringLiteral("ro.product.marketname"), QStringLiteral("Pixel 8 Pro") } };
        PhoneSettings second = plainPhone(QStringLiteral("B2"));
        second.model = QStringLiteral("Tab_S9");
        second.serialno.clear();
        second.packages = { QStringLiteral("com.example.other") };
        second.properties = { { QStringLiteral("ro.product.model"), QStringLiteral("SM-X710") } };
        PhoneSettings locked = plainPhone(QStringLiteral("C3"));
        locked.state = QStringLiteral("unauthorized");
        PhoneSettings gone = plainPhone(QStringLiteral("D4"));
        gone.model = QStringLiteral("Gone_7");
        gone.state = QStringLiteral("offline");
        const QString a = phones->addPhone(first);
        const QString b = phones->addPhone(second);
        const QString c = phones->addPhone(locked);
        const QString d = phones->addPhone(gone);
        const AdbService adb(phones->adbPath());

        QMap<QString, QString> listed;
        for (const AdbDevice &device : test::runTask(adb.devices()))
            listed.insert(
                device.serial, QStringLiteral("%1 %2 %3").arg(device.model, device.state).arg(device.authorized));
        // An unauthorized phone has not told its model; one that went away still has.
        const QMap<QString, QString> expected {
            { a, QStringLiteral("Pixel_8 device 1") },
            { b, QStringLiteral("Tab_S9 device 1") },
            { c, c + QStringLiteral(" unauthorized 0") },
            { d, QStringLiteral("Gone_7 offline 0") },
        };
        QCOMPARE(listed, expected);

        QCOMPARE(test::runTask(adb.hardwareId(a)), std::optional<QString>(QStringLiteral("HW-A1")));
        QCOMPARE(test::runTask(adb.hardwareId(b)), std::nullopt);
        QCOMPARE(test::runTask(adb.hardwareId(c)), std::nullopt);
        QVERIFY(test::runTask(adb.isAppInstalled(a)));
        QVERIFY(!test::runTask(adb.isAppInstalled(b)));
        QCOMPARE(test::runTask(adb.productName(a)), std::optional<QString>(QStringLiteral("Pixel 8 Pro")));
        QCOMPARE(test::runTask(adb.productName(b)), std::optional<QString>(QStringLiteral("SM-X710")));

        QVERIFY(test::runTask(adb.versionLine()).startsWith(QStringLiteral("Android Debug Bridge version ")));

        test::runTask(adb.disconnect(b));
        QStringList after;
        for (const AdbDevice &device : test::runTask(adb.devices()))
            after << device.serial;
        QVERIFY(!after.contains(b));
        QVERIFY(after.contains(a));
    }

    void mdns_data() { backendRows(false); }
    // Phones announced on the network: none here (tests send nothing beyond
    // this computer), so a client that can browse lists none.
    void mdns()
    {
        OPEN_BACKEND(phones);
        const AdbService adb(phones->adbPath());
        const AdbService::MdnsCheck check = test::runTask(adb.mdnsCheck());
        if (check.support == adb::MdnsSupport::missing)
            QSKIP(qPrintable(QStringLiteral("the installed adb client has no mdns command: ") + check.answer));
        if (check.support == adb::MdnsSupport::unavailable)
            QSKIP(qPrintable(QStringLiteral("the adb server does not browse mDNS: ") + check.answer));
        QVERIFY(test::runTask(adb.mdnsServices()).isEmpty());
    }

    // ---- listing and changing the phone's files through its shell

    void hostileNames_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("shellProtocol");
        QTest::addColumn<QString>("name");
        for (const QString &backend : AdbBackend::chosen()) {
            for (const QString &name : hostileNameTable())
                QTest::newRow(qPrintable(backend + QStringLiteral(": ") + name)) << backend << true << name;
        }
    }

    // Each operation on a name full of shell syntax changes the right item
    // and nothing else; the name comes back byte for byte.
    void hostileNames()
    {
        OPEN_BACKEND(phones);
        QFETCH(QString, name);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        const QString storage = phones->storage(serial);
        // Siblings that a glob or a split word would hit.
        for (const char *sibling : { "starfish", "two", "blanks", "lead", "HOME/keep" })
            test::writeFile(storage + QLatin1Char('/') + QLatin1String(sibling), "sibling");
        const AdbService service(phones->adbPath());
        const QString folder = QStringLiteral("/sdcard/") + name;
        const QMap<QString, QByteArray> untouched = snapshot(storage);

        test::runTask(service.mkdir(serial, folder + QLatin1Char('/') + name));
        test::runTask(service.mkdir(serial, folder));
        const QByteArray hostFolder = QFile::encodeName(storage) + '/' + adb::encodeDeviceName(name);
        writeExactly(hostFolder + '/' + adb::encodeDeviceName(name) + ".txt", "12345");

        const QList<FileEntry> entries = test::runTask(service.list(serial, folder));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].name, name);
        QCOMPARE(entries[0].path, folder + QLatin1Char('/') + name);
        QVERIFY(entries[0].isDir);
        QCOMPARE(entries[1].name, name + QStringLiteral(".txt"));
        QCOMPARE(entries[1].size, 5);
        QVERIFY(entries[1].modified.has_value());

        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".txt");
        QCOMPARE(test::runTask(service.statSize(serial, file)), 5);
        const QString moved = QStringLiteral("/sdcard/HOME/") + name + QStringLiteral(" moved");
        test::runTask(service.move(serial, file, moved));
        QCOMPARE(test::runTask(service.statSize(serial, file)), -1);
        QCOMPARE(test::runTask(service.statSize(serial, moved)), 5);

        test::runTask(service.remove(serial, folder));
        test::runTask(service.remove(serial, moved));
        QCOMPARE(snapshot(storage), untouched);
    }

    void listingForms_data() { backendRows(false); }
    // Either name of the shared storage, links listed as what they point to,
    // the trash folder never listed, an empty folder, the memory card.
    void listingForms()
    {
        OPEN_BACKEND(phones);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        const QString storage = phones->storage(serial);
        test::writeFile(storage + QStringLiteral("/DCIM/a.jpg"), "jpeg!");
        QDir(storage).mkpath(QStringLiteral("empty"));
        QDir(storage).mkpath(QStringLiteral(".AndroidTarnwickTrash/old"));
        QVERIFY(QFile::link(QStringLiteral("DCIM"), storage + QStringLiteral("/to dir")));
        QVERIFY(QFile::link(QStringLiteral("DCIM/a.jpg"), storage + QStringLiteral("/to  file")));
        test::writeFile(phones->hostPath(serial, QStringLiteral("/storage/1234-5678/Music/song.ogg")), "ogg");
        const AdbService service(phones->adbPath());

        for (const QString &path : { QStringLiteral("/sdcard"), QStringLiteral("/sdcard/") }) {
            QMap<QString, FileEntry> byName;
            for (const FileEntry &entry : test::runTask(service.list(serial, path)))
                byName.insert(entry.name, entry);
            QCOMPARE(byName.keys(), (QStringList { "DCIM", "empty", "to  file", "to dir" }));
            QCOMPARE(byName.value(QStringLiteral("DCIM")).path, QStringLiteral("/sdcard/DCIM"));
            QVERIFY(byName.value(QStringLiteral("to dir")).isDir);
            QCOMPARE(byName.value(QStringLiteral("to  file")).size, 5);
        }
        const QList<FileEntry> other = test::runTask(service.list(serial, QStringLiteral("/storage/emulated/0/DCIM")));
        QCOMPARE(sortedPaths(other), QStringList { QStringLiteral("/storage/emulated/0/DCIM/a.jpg") });
        QCOMPARE(test::runTask(service.statSize(serial, QStringLiteral("/sdcard/to  file"))), 5);
        QVERIFY(test::runTask(service.list(serial, QStringLiteral("/sdcard/empty/"))).isEmpty());
        const QList<FileEntry> card = test::runTask(service.list(serial, QStringLiteral("/storage/1234-5678/Music")));
        QCOMPARE(sortedPaths(card), QStringList { QStringLiteral("/storage/1234-5678/Music/song.ogg") });
        QCOMPARE(card.value(0).size, 3);
    }

    void failuresAreReported_data() { backendRows(true); }
    // What went wrong on the phone reaches the caller in the phone's words,
    // and an occupied target is refused with both items kept.
    void failuresAreReported()
    {
        OPEN_BACKEND(phones);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1"), shellProtocol));
        const QString storage = phones->storage(serial);
        test::writeFile(storage + QStringLiteral("/starfish"), "fish");
        test::writeFile(storage + QStringLiteral("/keep/old.txt"), "old");
        test::writeFile(storage + QStringLiteral("/keep/new.txt"), "new!");
        test::writeFile(storage + QStringLiteral("/keep/dir/inside.txt"), "in");
        const AdbService service(phones->adbPath());
        const QMap<QString, QByteArray> before = snapshot(storage);

        QCOMPARE(test::runTask(service.statSize(serial, QStringLiteral("/sdcard/nope"))), -1);
        QCOMPARE(test::runTask(service.statSize(serial, QStringLiteral("/sdcard/keep/new.txt"))), 4);
        QCOMPARE(failureOf(service.list(serial, QStringLiteral("/sdcard/nope"))),
            QStringLiteral("AdbException: ls failed: ls: /sdcard/nope: No such file or directory"));
        QCOMPARE(failureOf(service.mkdir(serial, QStringLiteral("/sdcard/starfish/sub"))),
            QStringLiteral("AdbException: mkdir failed: mkdir: '/sdcard/starfish/sub': Not a directory"));
        QVERIFY(failureOf(service.move(serial, QStringLiteral("/sdcard/nope"), QStringLiteral("/sdcard/x")))
                    .startsWith(QStringLiteral("AdbException: mv failed: mv: ")));
        QCOMPARE(failureOf(service.move(
                     serial, QStringLiteral("/sdcard/keep/new.txt"), QStringLiteral("/sdcard/keep/old.txt"))),
            QStringLiteral("AdbException: mv failed: Target already exists: /sdcard/keep/old.txt"));
        QCOMPARE(
            failureOf(service.move(serial, QStringLiteral("/sdcard/keep/new.txt"), QStringLiteral("/sdcard/keep/dir"))),
            QStringLiteral("AdbException: mv failed: mv: '/sdcard/keep/dir' is a directory"));
        QCOMPARE(snapshot(storage), before);
    }

    // ---- transfers

    void transfers_data() { backendRows(false); }
    // A file and a folder tree both ways, byte for byte, with progress as adb
    // prints it and the modification times kept; an existing copy is replaced
    // only when asked and a folder is never merged into one.
    void transfers()
    {
        OPEN_BACKEND(phones);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        const QString storage = phones->storage(serial);
        QTemporaryDir local;
        const AdbService service(phones->adbPath());
        const QString photoPath = local.filePath(QStringLiteral("out/it's a photo;$x.jpg"));
        const QByteArray photo = randomBytes(300 * 1024);
        test::writeFile(photoPath, photo);
        const QDateTime taken = QDateTime::currentDateTime().addDays(-40).addMSecs(-123);
        setModified(photoPath, taken);
        test::writeFile(local.filePath(QStringLiteral("out/Album ✓/-1 `one`.bin")), randomBytes(70000));
        test::writeFile(local.filePath(QStringLiteral("out/Album ✓/deeper/two")), "two");
        QDir().mkpath(local.filePath(QStringLiteral("out/Album ✓/nothing yet/nor here")));
        QDir().mkpath(local.filePath(QStringLiteral("out/Empty")));
        const QString clipPath = local.filePath(QStringLiteral("out/clip.mp4"));
        const QByteArray clip = randomBytes(24 * 1024 * 1024);
        test::writeFile(clipPath, clip);

        // Slowed, so that adb's progress lines arrive one by one (a push
        // needs more than the sockets between adb and the phone hold).
        phones->slowTransfer(serial, QStringLiteral("push"), 24 * 1024 * 1024);
        phones->slowTransfer(serial, QStringLiteral("pull"), 1024 * 1024);
        const Outcome pushed = transfer(service.push(serial, clipPath, QStringLiteral("/sdcard/DCIM/")));
        checkSuccessful(pushed);
        QVERIFY2(fractions(pushed).size() >= 3, qPrintable(QString::number(fractions(pushed).size())));
        QVERIFY(fractions(pushed).first() < 1.0);
        QVERIFY2(pushed.records.first().message.endsWith(QStringLiteral("] /sdcard/DCIM/clip.mp4")),
            qPrintable(pushed.records.first().message));
        QCOMPARE(readBytes(storage + QStringLiteral("/DCIM/clip.mp4")), clip);
        phones->clearTransferTrouble(serial, QStringLiteral("push"));
        checkSuccessful(transfer(service.push(serial, photoPath, QStringLiteral("/sdcard/DCIM/"))));
        const QString onPhone = storage + QStringLiteral("/DCIM/it's a photo;$x.jpg");
        QCOMPARE(readBytes(onPhone), photo);
        QCOMPARE(modifiedOf(onPhone).toSecsSinceEpoch(), taken.toSecsSinceEpoch());

        // Folders, with the folders in them that hold nothing, and one that holds nothing itself.
        checkSuccessful(transfer(
            service.push(serial, local.filePath(QStringLiteral("out/Album ✓")), QStringLiteral("/sdcard/Music/"))));
        const QMap<QString, QByteArray> album = snapshot(local.filePath(QStringLiteral("out/Album ✓")));
        QCOMPARE(snapshot(storage + QStringLiteral("/Music/Album ✓")), album);
        checkSuccessful(transfer(
            service.push(serial, local.filePath(QStringLiteral("out/Empty")), QStringLiteral("/sdcard/Music/"))));
        QVERIFY(QFileInfo(storage + QStringLiteral("/Music/Empty")).isDir());

        // Back again, over an older copy that only a replacing pull replaces.
        const QString in = local.filePath(QStringLiteral("in"));
        test::writeFile(in + QStringLiteral("/it's a photo;$x.jpg"), "an older copy");
        const QDateTime onPhoneTime = QDateTime::currentDateTime().addDays(-3);
        setModified(onPhone, onPhoneTime);
        const Outcome refused = transfer(service.pull(serial, QStringLiteral("/sdcard/DCIM/it's a photo;$x.jpg"), in));
        QVERIFY2(refused.error.startsWith(QStringLiteral("FileSystemException: Target already exists")),
            qPrintable(refused.error));
        QCOMPARE(readBytes(in + QStringLiteral("/it's a photo;$x.jpg")), QByteArray("an older copy"));
        TransferOptions replacing;
        replacing.replace = true;
        const Outcome pulled
            = transfer(service.pull(serial, QStringLiteral("/sdcard/DCIM/it's a photo;$x.jpg"), in, replacing));
        checkSuccessful(pulled);
        QVERIFY(fractions(pulled).size() >= 3);
        QVERIFY2(pulled.records.first().message.endsWith(QStringLiteral("] /sdcard/DCIM/it's a photo;$x.jpg")),
            qPrintable(pulled.records.first().message));
        QCOMPARE(readBytes(in + QStringLiteral("/it's a photo;$x.jpg")), photo);
        QCOMPARE(
            modifiedOf(in + QStringLiteral("/it's a photo;$x.jpg")).toSecsSinceEpoch(), onPhoneTime.toSecsSinceEpoch());

        // Folder pulls: into a folder, and to a new name.
        phones->clearTransferTrouble(serial, QStringLiteral("pull"));
        checkSuccessful(transfer(service.pull(serial, QStringLiteral("/sdcard/Music/Album ✓"), in)));
        checkSuccessful(
            transfer(service.pull(serial, QStringLiteral("/sdcard/Music/Album ✓/"), in + QStringLiteral("/renamed"))));
        QCOMPARE(snapshot(in + QStringLiteral("/Album ✓")), album);
        QCOMPARE(snapshot(in + QStringLiteral("/renamed")), album);
        // A folder onto a folder is never merged here: the copy there stays as it was.
        test::writeFile(storage + QStringLiteral("/Music/Album ✓/new.txt"), "new");
        const QMap<QString, QByteArray> kept = snapshot(in);
        const Outcome merged = transfer(service.pull(serial, QStringLiteral("/sdcard/Music/Album ✓"), in));
        QVERIFY2(merged.error.startsWith(QStringLiteral("FileSystemException: Target already exists")),
            qPrintable(merged.error));
        QCOMPARE(snapshot(in), kept);
    }

    void transferNames_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("shellProtocol");
        QTest::addColumn<QString>("name");
        for (const QString &backend : AdbBackend::chosen()) {
            for (const char *name : { "two  blanks .jpg", "say \"cheese\".jpg", "it's.jpg", "$HOME;ls.txt", "-rf",
                     "--help.jpg", "Ünïcødé 写真 ✓.jpg", " leading blank", "back\\slash`$(id)`" })
                QTest::newRow(qPrintable(backend + QStringLiteral(": ") + QString::fromUtf8(name)))
                    << backend << true << QString::fromUtf8(name);
        }
    }

    // Names that mean something to a shell or to adb's option parser reach
    // the phone and come back byte for byte, both ways.
    void transferNames()
    {
        OPEN_BACKEND(phones);
        QFETCH(QString, name);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        const QString storage = phones->storage(serial);
        QTemporaryDir local;
        const AdbService service(phones->adbPath());
        const QByteArray fromPhone = randomBytes(90000);
        const QByteArray fromComputer = randomBytes(70000);
        test::writeFile(storage + QStringLiteral("/in/") + name, fromPhone);
        test::writeFile(local.filePath(QStringLiteral("up/")) + name, fromComputer);
        QDir().mkpath(local.filePath(QStringLiteral("back")));

        checkSuccessful(transfer(
            service.pull(serial, QStringLiteral("/sdcard/in/") + name, local.filePath(QStringLiteral("back")))));
        QCOMPARE(readBytes(local.filePath(QStringLiteral("back/")) + name), fromPhone);
        checkSuccessful(transfer(
            service.push(serial, local.filePath(QStringLiteral("up/")) + name, QStringLiteral("/sdcard/out/"))));
        QCOMPARE(readBytes(storage + QStringLiteral("/out/") + name), fromComputer);
        QCOMPARE(
            QDir(storage + QStringLiteral("/out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { name });
    }

    void failingTransfers_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("shellProtocol");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<int>("cutPercent"); // -1: the source is missing
        QTest::addColumn<bool>("cutOff"); // the phone is gone at the cut
        for (const QString &backend : AdbBackend::chosen()) {
            const auto row = [&](const char *name, const char *verb, int percent, bool cutOff) {
                QTest::newRow(qPrintable(backend + QStringLiteral(": ") + QLatin1String(name)))
                    << backend << true << verb << percent << cutOff;
            };
            row("pull cut half-way", "pull", 50, false);
            row("pull cut off half-way", "pull", 40, true);
            row("pull of nothing", "pull", -1, false);
            row("push cut half-way", "push", 50, false);
            row("push cut off half-way", "push", 60, true);
            row("push of nothing", "push", -1, false);
        }
    }

    // A failed transfer ends with adb's own words and leaves both sides as
    // they were: no partial copy, no truncated good file.
    void failingTransfers()
    {
        OPEN_BACKEND(phones);
        QFETCH(QString, verb);
        QFETCH(int, cutPercent);
        QFETCH(bool, cutOff);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        const QString storage = phones->storage(serial);
        QTemporaryDir local;
        const AdbService service(phones->adbPath());
        const QByteArray content = randomBytes(400 * 1024);
        if (verb == QLatin1String("pull"))
            test::writeFile(storage + QStringLiteral("/big.bin"), "the phone's good copy");
        test::writeFile(local.filePath(QStringLiteral("big.bin")), "the computer's good copy");
        test::writeFile(local.filePath(QStringLiteral("source/big.bin")), content);
        test::writeFile(storage + QStringLiteral("/source/big.bin"), content);
        if (cutPercent >= 0) {
            phones->slowTransfer(serial, verb, 2 * 1024 * 1024);
            phones->cutTransfer(serial, verb, cutPercent, content.size(), cutOff);
        }
        const QString name = cutPercent >= 0 ? QStringLiteral("big.bin") : QStringLiteral("missing.bin");
        const QMap<QString, QByteArray> phoneBefore = snapshot(storage);
        const QMap<QString, QByteArray> computerBefore = snapshot(local.path());

        const Outcome outcome = verb == QLatin1String("pull")
            ? transfer(service.pull(serial, QStringLiteral("/sdcard/source/") + name, local.path()))
            : transfer(
                service.push(serial, local.filePath(QStringLiteral("source/")) + name, QStringLiteral("/sdcard/")));

        QVERIFY2(outcome.error.startsWith(QStringLiteral("AdbException: ")), qPrintable(outcome.error));
        for (const TransferProgress &record : outcome.records)
            QVERIFY(!record.done);
        const QString from = local.filePath(QStringLiteral("source/")) + name;
        if (cutPercent < 0) {
            const QString expected = verb == QLatin1String("pull")
                ? QStringLiteral(
                    "adb: error: failed to stat remote object '/sdcard/source/missing.bin': No such file or directory")
                : QStringLiteral("adb: error: cannot stat '%1': No such file or directory").arg(from);
            QCOMPARE(outcome.error, QStringLiteral("AdbException: ") + expected);
        } else if (!cutOff) {
            // adb's own words: a pull cut short shows only its progress.
            QCOMPARE(outcome.error,
                verb == QLatin1String("pull")
                    ? QStringLiteral("AdbException: transfer exited with code 1")
                    : QStringLiteral(
                        "AdbException: adb: error: failed to copy '%1' to '/sdcard/big.bin': couldn't read from device")
                          .arg(from));
        }
        if (cutPercent >= 0 && verb == QLatin1String("pull") && !cutOff) {
            // A push has handed most of its bytes to the sockets before the
            // phone stops taking them, so only a pull's progress shows the cut.
            const QList<double> seen = fractions(outcome);
            QVERIFY(!seen.isEmpty());
            QVERIFY(seen.last() < 1.0);
        }
        QVERIFY(test::spinUntil([&] { return snapshot(local.path()) == computerBefore; }, 3000));
        QCOMPARE(snapshot(storage), phoneBefore);
    }

    void pushNeverReplaces_data() { backendRows(true); }
    // A push onto a name the phone has already is refused unless asked to
    // replace, and leaves nothing of its own behind.
    void pushNeverReplaces()
    {
        OPEN_BACKEND(phones);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1"), shellProtocol));
        const QString storage = phones->storage(serial);
        QTemporaryDir local;
        const AdbService service(phones->adbPath());
        test::writeFile(storage + QStringLiteral("/Docs/report.txt"), "the phone's report");
        test::writeFile(local.filePath(QStringLiteral("report.txt")), "the computer's report");
        const QMap<QString, QByteArray> before = snapshot(storage);

        const Outcome refused = transfer(
            service.push(serial, local.filePath(QStringLiteral("report.txt")), QStringLiteral("/sdcard/Docs/")));
        QCOMPARE(refused.error, QStringLiteral("AdbException: mv failed: /sdcard/Docs/report.txt already exists"));
        QCOMPARE(snapshot(storage), before);
        TransferOptions replacing;
        replacing.replace = true;
        checkSuccessful(transfer(service.push(
            serial, local.filePath(QStringLiteral("report.txt")), QStringLiteral("/sdcard/Docs/"), replacing)));
        QCOMPARE(QDir(storage + QStringLiteral("/Docs")).entryList(QDir::Files | QDir::Hidden),
            QStringList { "report.txt" });
        QCOMPARE(readBytes(storage + QStringLiteral("/Docs/report.txt")), QByteArray("the computer's report"));
    }

    void manyFilesByStreams_data() { backendRows(false); }
    // A folder of many files goes both ways by several adb runs: every file
    // with its bytes and time, the folders that hold nothing made, one
    // progress view whose bytes add up, no temporary left on either side.
    void manyFilesByStreams()
    {
        OPEN_BACKEND(phones);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        const QString storage = phones->storage(serial);
        QTemporaryDir local;
        const AdbService service(phones->adbPath());
        writeManyFiles(storage + QStringLiteral("/DCIM/Camera"), 120);
        const QMap<QString, QByteArray> camera = snapshot(storage + QStringLiteral("/DCIM/Camera"));
        const QMap<QString, qint64> times = timesUnder(storage + QStringLiteral("/DCIM/Camera"));
        QVERIFY(camera.contains(QStringLiteral("empty")) || camera.contains(QStringLiteral("empty/")));

        TransferOptions folder;
        folder.folder = true;
        const Outcome pulled
            = transfer(service.pull(serial, QStringLiteral("/sdcard/DCIM/Camera"), local.path(), folder));
        checkSuccessful(pulled);
        const QString copy = local.filePath(QStringLiteral("Camera"));
        QCOMPARE(snapshot(copy), camera);
        QCOMPARE(timesUnder(copy), times);
        QCOMPARE(QDir(local.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("Camera") });
        // The bytes of the files directly in it; a folder in it is one run's.
        qint64 bytes = 0;
        for (auto it = camera.cbegin(); it != camera.cend(); ++it)
            bytes += it.key().contains(QLatin1Char('/')) || QFileInfo(copy + QLatin1Char('/') + it.key()).isDir()
                ? 0
                : it.value().size();
        const TransferProgress &last = pulled.records[pulled.records.size() - 2];
        QCOMPARE(last.bytesDone, bytes);
        QCOMPARE(last.bytesTotal, bytes);

        const Outcome pushed = transfer(service.push(serial, copy, QStringLiteral("/sdcard/Back/"), folder));
        checkSuccessful(pushed);
        QCOMPARE(snapshot(storage + QStringLiteral("/Back/Camera")), camera);
        QCOMPARE(timesUnder(storage + QStringLiteral("/Back/Camera")), times);
        QCOMPARE(
            QDir(storage + QStringLiteral("/Back")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("Camera") });
    }

    void cancelEndsEveryStream_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("shellProtocol");
        QTest::addColumn<QString>("verb");
        for (const QString &backend : AdbBackend::chosen()) {
            for (const char *verb : { "pull", "push" })
                QTest::newRow(qPrintable(backend + QStringLiteral(": ") + QLatin1String(verb)))
                    << backend << true << QString::fromLatin1(verb);
        }
    }
    // A cancel half-way ends every adb run at once and leaves neither a
    // partial copy nor a temporary on the side written to.
    void cancelEndsEveryStream()
    {
        OPEN_BACKEND(phones);
        QFETCH(QString, verb);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        const QString storage = phones->storage(serial);
        QTemporaryDir local;
        const AdbService service(phones->adbPath());
        const bool pull = verb == QLatin1String("pull");
        const QString source = pull ? storage + QStringLiteral("/Album") : local.filePath(QStringLiteral("Album"));
        for (int i = 0; i < 12; ++i)
            test::writeFile(source + QStringLiteral("/%1.jpg").arg(i), randomBytes(300 * 1024));
        QDir().mkpath(pull ? local.filePath(QStringLiteral("in")) : storage + QStringLiteral("/in"));
        const QString written = pull ? local.filePath(QStringLiteral("in")) : storage + QStringLiteral("/in");
        phones->slowTransfer(serial, verb, 256 * 1024);

        auto cancel = std::make_shared<CancelToken>();
        TransferOptions options;
        options.folder = true;
        options.cancel = cancel;
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = test::runTask(
            drainCancelling(pull ? service.pull(serial, QStringLiteral("/sdcard/Album"), written, options)
                                 : service.push(serial, source, QStringLiteral("/sdcard/in/"), options),
                cancel),
            60000);
        QCOMPARE(outcome.error, QStringLiteral("Exception: Cancelled"));
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(transfersStillRunning(), QStringList());
        QVERIFY2(test::spinUntil([&] { return snapshot(written).isEmpty(); }, 5000),
            qPrintable(QStringList(snapshot(written).keys()).join(QLatin1Char(','))));
    }

    void retryRepeatsOnlyUnplacedFiles_data() { backendRows(false); }
    // A run that fails has only its files not yet whole pulled again: a file
    // the phone always cuts short is asked for three times, every other file
    // once, and the failed pull leaves nothing behind.
    void retryRepeatsOnlyUnplacedFiles()
    {
        OPEN_BACKEND(phones);
        if (!phones->real())
            QSKIP("the fake adb cuts a whole run short, not one file; the phone's log tells what was asked for");
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        const QString storage = phones->storage(serial);
        QTemporaryDir local;
        const AdbService service(phones->adbPath());
        const QByteArray big = randomBytes(400 * 1024);
        test::writeFile(storage + QStringLiteral("/Album/big.bin"), big);
        for (int i = 0; i < 10; ++i)
            test::writeFile(storage + QStringLiteral("/Album/%1.jpg").arg(i), randomBytes(10 * 1024));
        phones->cutTransfer(serial, QStringLiteral("pull"), 50, big.size());

        TransferOptions folder;
        folder.folder = true;
        const Outcome outcome = transfer(service.pull(serial, QStringLiteral("/sdcard/Album"), local.path(), folder));
        QVERIFY2(outcome.error.startsWith(QStringLiteral("AdbException: ")), qPrintable(outcome.error));
        QMap<QString, int> asked;
        const QString log = phones->hostPath(serial, QStringLiteral("/")) + QStringLiteral("/../log");
        for (const QString &line : QString::fromUtf8(readBytes(log)).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("sync RECV /sdcard/Album/")))
                asked[line.mid(QStringLiteral("sync RECV /sdcard/Album/").size())] += 1;
        }
        QCOMPARE(asked.size(), 11);
        for (auto it = asked.cbegin(); it != asked.cend(); ++it)
            QCOMPARE(it.value(), it.key() == QLatin1String("big.bin") ? 3 : 1);
        QVERIFY(test::spinUntil([&] { return snapshot(local.path()).isEmpty(); }, 3000));
    }

    void slowPhoneIsBounded_data() { backendRows(false); }
    // A phone that does not finish its answer ends the call at its bound,
    // and the phone's command with it.
    void slowPhoneIsBounded()
    {
        OPEN_BACKEND(phones);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        test::writeFile(phones->storage(serial) + QStringLiteral("/DCIM/a.jpg"), "jpeg");
        phones->linger(serial, QStringLiteral("ls"), 60);
        const AdbService service(phones->adbPath(), std::chrono::milliseconds(1000));
        QCOMPARE(failureOf(service.list(serial, QStringLiteral("/sdcard/DCIM"))),
            QStringLiteral("AdbException: adb did not answer in 1 s"));
        QVERIFY(test::spinUntil([&] { return phones->lingeringEnded(serial, QStringLiteral("ls")); }, 5000));
        phones->clearLinger(serial, QStringLiteral("ls"));
        QCOMPARE(test::runTask(service.list(serial, QStringLiteral("/sdcard/DCIM"))).size(), 1);
    }

    // ---- the bytes of a phone file, as thumbnails read them

    void execOutBytes_data() { backendRows(false); }
    void execOutBytes()
    {
        OPEN_BACKEND(phones);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        QByteArray every;
        for (int round = 0; round < 3; ++round) {
            for (int b = 0; b < 256; ++b)
                every.append(char(b));
            every.append("\r\n\n\r\x1b[K");
        }
        const QString name = QStringLiteral("it's $(touch pwned); a&b.bin");
        test::writeFile(phones->storage(serial) + QStringLiteral("/DCIM/") + name, every);
        const QString path = QStringLiteral("/sdcard/DCIM/") + name;
        const QString adb = phones->adbPath();
        QCOMPARE(test::runTask(AdbService(adb).fileHead(serial, path, every.size())), every);
        QCOMPARE(test::runTask(AdbService(adb).fileHead(serial, path, 300)), every.left(300));
        QVERIFY(!QFileInfo::exists(phones->hostPath(serial, QStringLiteral("/pwned"))));
    }

    // ---- search

    void search_data() { backendRows(true); }
    // A search finds what the folder holds, nothing outside it and nothing in
    // the trash; stopped, the phone's command ends with it.
    void search()
    {
        OPEN_BACKEND(phones);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1"), shellProtocol));
        const QString storage = phones->storage(serial);
        for (const char *name : { "Notes.TXT", ".hidden notes", "deep/er/notes.md", "notesdir/inside.txt", "a*b notes",
                 "$(touch pwned) notes", "it's notes.txt", ".AndroidTarnwickTrash/notes trashed", "other.txt" })
            test::writeFile(storage + QStringLiteral("/Search/") + QString::fromUtf8(name), "x");
        test::writeFile(storage + QStringLiteral("/Search2/notes outside.txt"), "x");
        const AdbService service(phones->adbPath());

        const Found found = test::runTask(
            collect(service.search(serial, QStringLiteral("/sdcard/Search/"), QStringLiteral("NOTES"))));
        QCOMPARE(found.end, SearchBatch::End::complete);
        QCOMPARE(sortedPaths(found.entries),
            (QStringList { "/sdcard/Search/$(touch pwned) notes", "/sdcard/Search/.hidden notes",
                "/sdcard/Search/Notes.TXT", "/sdcard/Search/a*b notes", "/sdcard/Search/deep/er/notes.md",
                "/sdcard/Search/it's notes.txt", "/sdcard/Search/notesdir" }));
        for (const FileEntry &entry : found.entries)
            QCOMPARE(entry.isDir, entry.name == QLatin1String("notesdir"));
        QVERIFY(!QFileInfo::exists(storage + QStringLiteral("/Search/pwned")));
        const QString missing
            = failureOf(collect(service.search(serial, QStringLiteral("/sdcard/Nope/"), QStringLiteral("notes"))));
        QVERIFY2(missing.startsWith(QStringLiteral("AdbException: find failed: "))
                && missing.contains(QStringLiteral("/sdcard/Nope"))
                && missing.contains(QStringLiteral("No such file or directory")),
            qPrintable(missing));

        phones->linger(serial, QStringLiteral("find"), 60);
        auto cancel = std::make_shared<CancelToken>();
        bool stopped = false;
        QList<FileEntry> first;
        const auto consume = [&]() -> QCoro::Task<void> {
            auto search
                = service.search(serial, QStringLiteral("/sdcard/Search/"), QStringLiteral("notes"), {}, cancel);
            auto it = co_await search.begin();
            first = (*it).found;
            cancel->cancel();
            try {
                co_await ++it;
            } catch (const CancelledException &) {
                stopped = true;
            }
        };
        test::runTask(consume(), 20000);
        QVERIFY(!first.isEmpty());
        QVERIFY(stopped);
        // The phone is told to linger until it has been seen to stop: told
        // sooner, a phone slow to reach its linger would just finish.
        QVERIFY(test::spinUntil([&] { return phones->lingeringEnded(serial, QStringLiteral("find")); }, 5000));
        phones->clearLinger(serial, QStringLiteral("find"));
    }

    void searchFromTheRoot_data() { backendRows(false); }
    // The whole shared storage, from its root folder.
    void searchFromTheRoot()
    {
        OPEN_BACKEND(phones);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        test::writeFile(phones->storage(serial) + QStringLiteral("/Documents/notes.txt"), "x");
        const AdbService service(phones->adbPath());
        const Found found
            = test::runTask(collect(service.search(serial, QStringLiteral("/sdcard/"), QStringLiteral("notes"))));
        QCOMPARE(sortedPaths(found.entries), QStringList { QStringLiteral("/sdcard/Documents/notes.txt") });
    }

    // ---- the application over the phone: trash, thumbnails

    void trashAndRestore_data() { backendRows(true); }
    // Trash and restore through the selected phone: the item goes into the
    // phone's trash folder and comes back to its path with its bytes; a
    // restore onto a taken name keeps both.
    void trashAndRestore()
    {
        OPEN_BACKEND(phones);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1"), shellProtocol));
        const QString storage = phones->storage(serial);
        const QString name = QStringLiteral("it's \"my\" $HOME; report.pdf");
        const QByteArray bytes = "bytes of the report";
        test::writeFile(storage + QStringLiteral("/Docs/") + name, bytes);
        BrowserFixture graph(phones->adbPath());
        TrashController &trash = graph.trashController();
        QVERIFY(graph.settle(15000));

        const QString path = QStringLiteral("/sdcard/Docs/") + name;
        const FileEntry entry { path, name, false, FileLocation::device, bytes.size(), std::nullopt };
        QVERIFY2(test::runTask(trash.trash(entry), 30000), qPrintable(trash.lastTrashFailure()));
        QVERIFY(!QFileInfo::exists(storage + QStringLiteral("/Docs/") + name));
        QCOMPARE(trash.value().size(), 1);
        const QStringList inTrash
            = QDir(storage + QStringLiteral("/.AndroidTarnwickTrash")).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(inTrash.size(), 1);
        QCOMPARE(readBytes(storage + QStringLiteral("/.AndroidTarnwickTrash/") + inTrash.first()), bytes);

        // Something new took the name meanwhile: both are kept.
        test::writeFile(storage + QStringLiteral("/Docs/") + name, "a new report");
        const QString restored = test::runTask(trash.restore(trash.value().first()), 30000);
        QVERIFY2(restored != path && restored.startsWith(QStringLiteral("/sdcard/Docs/")), qPrintable(restored));
        QCOMPARE(readBytes(phones->hostPath(serial, restored)), bytes);
        QCOMPARE(readBytes(storage + QStringLiteral("/Docs/") + name), QByteArray("a new report"));
        QVERIFY(trash.value().isEmpty());
        QVERIFY(QDir(storage + QStringLiteral("/.AndroidTarnwickTrash"))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void thumbnails_data() { backendRows(false); }
    // A camera JPEG shows its embedded preview, a PNG is read whole; names
    // with quotes and "$" reach the phone as one word.
    void thumbnails()
    {
        OPEN_BACKEND(phones);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        const QString camera = phones->storage(serial) + QStringLiteral("/DCIM/Camera/");
        test::writeFile(camera + QStringLiteral("IMG_1.jpg"), cameraJpeg(QSize(1600, 1200), Qt::red, Qt::blue));
        test::writeFile(
            camera + QStringLiteral("it's $(x) shot.png"), encodeImage(solidImage(QSize(300, 500), Qt::yellow), "PNG"));
        BrowserFixture graph(phones->adbPath());
        QVERIFY(graph.settle(15000));
        test::runTask(graph.device().navigate(QStringLiteral("/sdcard/DCIM/Camera/")), 20000);
        QCOMPARE(entryNames(graph.device()), (QStringList { "IMG_1.jpg", "it's $(x) shot.png" }));
        PhoneThumbnails &thumbnails = graph.container.get<PhoneThumbnails>();
        quint64 ticket = 0;
        const auto thumbnailOf = [&](const QString &name) {
            const FileEntry entry = entryNamed(graph.device(), name);
            const QString source
                = thumbnails.source(entry.path, entry.size, entry.modified ? QVariant(*entry.modified) : QVariant());
            std::optional<QImage> out;
            thumbnails.request(++ticket, source.mid(QStringLiteral("image://phonethumb/").size()), 64,
                [&out](QImage image) { out = image; });
            if (!test::spinUntil([&] { return out.has_value(); }, 15000))
                return QImage();
            return *out;
        };
        const QImage photo = thumbnailOf(QStringLiteral("IMG_1.jpg"));
        const QImage shot = thumbnailOf(QStringLiteral("it's $(x) shot.png"));
        QCOMPARE(photo.size(), QSize(64, 64));
        QVERIFY(near(centreOf(photo), Qt::blue));
        QCOMPARE(shot.size(), QSize(64, 64));
        QVERIFY(near(centreOf(shot), Qt::yellow));
    }

    void thumbnailOfAPhotoGone_data() { backendRows(false); }
    // A photo gone from the phone after it was listed gives no thumbnail, and
    // that is not kept: exec-out carries no exit status, so the phone's
    // complaint arrives as the bytes of a short read. Back again, the photo
    // shows.
    void thumbnailOfAPhotoGone()
    {
        OPEN_BACKEND(phones);
        const QString serial = phones->addPhone(plainPhone(QStringLiteral("P1")));
        const QString photoPath = phones->storage(serial) + QStringLiteral("/DCIM/Camera/IMG_1.jpg");
        const QByteArray photo = cameraJpeg(QSize(640, 480), Qt::red, Qt::blue);
        test::writeFile(photoPath, photo);
        const QDateTime taken = modifiedOf(photoPath);
        BrowserFixture graph(phones->adbPath());
        QVERIFY(graph.settle(15000));
        test::runTask(graph.device().navigate(QStringLiteral("/sdcard/DCIM/Camera/")), 20000);
        const FileEntry entry = entryNamed(graph.device(), QStringLiteral("IMG_1.jpg"));
        PhoneThumbnails &thumbnails = graph.container.get<PhoneThumbnails>();
        const QString id = thumbnails.source(entry.path, entry.size, QVariant(*entry.modified))
                               .mid(QStringLiteral("image://phonethumb/").size());
        quint64 ticket = 0;
        const auto thumbnail = [&] {
            std::optional<QImage> out;
            thumbnails.request(++ticket, id, 64, [&out](QImage image) { out = image; });
            return test::spinUntil([&] { return out.has_value(); }, 15000) ? *out
                                                                           : QImage(QSize(3, 3), QImage::Format_Mono);
        };
        QVERIFY(QFile::remove(photoPath));
        QVERIFY(thumbnail().isNull()); // the row shows its icon
        test::writeFile(photoPath, photo);
        setModified(photoPath, taken);
        const QImage back = thumbnail();
        QCOMPARE(back.size(), QSize(64, 64));
        QVERIFY(near(centreOf(back), Qt::blue));
    }

    // ---- wireless debugging

    void wireless_data() { backendRows(false); }
    // Switched to TCP mode, the phone is found at its Wi-Fi address and
    // listed there; disconnected it is gone, connected again it is back.
    void wireless()
    {
        OPEN_BACKEND(phones);
        // A loopback address of this test's own, so that port 5555 is free there.
        const QString address = QStringLiteral("127.%1.%2.%3")
                                    .arg(100 + QCoreApplication::applicationPid() % 100)
                                    .arg(QRandomGenerator::global()->bounded(1, 250))
                                    .arg(QRandomGenerator::global()->bounded(2, 250));
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress(address), quint16(AdbService::kDefaultTcpPort)))
                QSKIP(qPrintable(QStringLiteral("this system cannot listen on %1:5555").arg(address)));
        }
        const QString target = address + QStringLiteral(":5555");
        PhoneSettings usb = plainPhone(QStringLiteral("P1"));
        const QString serial = phones->addPhone(usb);
        phones->setPhoneFile(serial, QStringLiteral("ip_addr_wlan0"),
            QStringLiteral("31: wlan0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500\n"
                           "    inet %1/8 brd 127.255.255.255 scope global wlan0\n")
                .arg(address)
                .toUtf8());
        if (!phones->real()) {
            // The fake's phone at that address, reachable once connected.
            PhoneSettings network = usb;
            network.name = target;
            phones->addPhone(network);
            phones->setPhoneFile(target, QStringLiteral("disconnected"), {});
        }
        const AdbService adb(phones->adbPath());
        QCOMPARE(test::runTask(adb.deviceIp(serial)), std::optional<QString>(address));
        QCOMPARE(test::runTask(adb.goWireless(serial), 30000), target);
        const auto listed = [&] {
            QStringList serials;
            for (const AdbDevice &device : test::runTask(adb.devices()))
                serials << device.serial;
            return serials;
        };
        QVERIFY(listed().contains(target));
        QVERIFY(listed().contains(serial));
        QCOMPARE(test::runTask(adb.hardwareId(target)), std::optional<QString>(QStringLiteral("HW-P1")));

        test::runTask(adb.disconnect(target));
        QVERIFY(!listed().contains(target));
        QCOMPARE(test::runTask(adb.connect(target)), QStringLiteral("connected to ") + target);
        QCOMPARE(test::runTask(adb.connect(target)), QStringLiteral("already connected to ") + target);
        QVERIFY(listed().contains(target));
        test::runTask(adb.disconnect(target));
    }
};

QTEST_MAIN(AdbCasesTest)
#include "tst_adb_cases.moc"
