/*
 * Runs AdbService's push and pull against an emulated phone and checks the progress records, the
 * final error and the bytes on both sides. A transfer is an asynchronous sequence: drain collects
 * its records and the error that ends it into an Outcome, run waits for that, and checkSuccessful
 * applies the rules for a good transfer. The phone's storage and a temporary folder for the
 * computer are plain directories, so tests compare snapshots taken before and after. Slow, cut or
 * failing transfers are set up on the fake before they start. The first tests feed the output
 * parser directly, without a transfer.
 */
#include "data/adb/adb_parser.h"
#include "data/adb/adb_service.h"
#include "data/fs/place_copy.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>
#include <sys/stat.h>

using namespace tarnwick;

// Lets the optional be the type of a test data column. The macro has to stand at global scope.
Q_DECLARE_METATYPE(std::optional<TransferProgress>)

namespace {

const QString kSerial = QStringLiteral("R58M0XFER");

// Keeps the records that came before an error together with the error, so a test of a failed
// transfer can check both.
struct Outcome {
    QList<TransferProgress> records;
    QString error; // the text form of the error that ended the sequence, if any
};

// The sequence is taken by value, so it lives in this coroutine until the last record is read.
// Awaiting begin runs it to its first record and each ++it to the next; an exception from the
// transfer comes out of one of these awaits.
QCoro::Task<Outcome> drain(QCoro::AsyncGenerator<TransferProgress> sequence)
{
    Outcome outcome;
    try {
        for (auto it = co_await sequence.begin(); it != sequence.end(); co_await ++it)
            outcome.records.append(*it);
    } catch (const std::exception &e) {
        // The text begins with the exception's type, as in "AdbException: transfer exited with
        // code 1", so tests check type and message in one comparison.
        outcome.error = errorText(e);
    }
    co_return outcome;
}

// Blocks until the sequence has ended or the limit for a stuck transfer is reached. The sequence
// is moved because it cannot be copied.
Outcome run(QCoro::AsyncGenerator<TransferProgress> sequence)
{
    return test::runTask(drain(std::move(sequence)), 30000);
}

// Random content makes lost, repeated or swapped blocks visible, which a constant fill would hide.
// The array starts uninitialized, and the loop sets each byte to a value from 0 to 255.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that cannot be opened gives "<missing>", so it is not confused with an empty one in a
// comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What a successful transfer delivers: records of adb's lines, progress
// fractions rising and within 0..1, exactly one final record, last.
void checkSuccessful(const Outcome &outcome)
{
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    QVERIFY(!outcome.records.isEmpty());
    QCOMPARE(outcome.records.last(), TransferProgress::finished());
    double last = 0;
    // The loop stops before the last record, which is the final one checked above; none of the
    // earlier ones may claim to be done.
    for (qsizetype i = 0; i + 1 < outcome.records.size(); ++i) {
        const TransferProgress &record = outcome.records[i];
        QVERIFY(!record.done);
        QCOMPARE(record.message, record.message.trimmed());
        // Control characters left over from the terminal, such as an escape or a carriage return,
        // must not reach the user's text.
        QVERIFY2(!record.message.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]"))),
            qPrintable(record.message));
        // A negative fraction means that the line had no percentage. Such records are passed over
        // without resetting the last value: 0.4, -1, 0.6 is fine, while 0.4, -1, 0.3 fails. Equal
        // neighbours are allowed.
        if (record.fraction >= 0) {
            QVERIFY(record.fraction >= last && record.fraction <= 1.0);
            last = record.fraction;
        }
    }
}

// The percentages in order of arrival, without lines that have none and without the final record,
// so the last value tells how far adb itself got.
QList<double> fractions(const Outcome &outcome)
{
    QList<double> values;
    for (const TransferProgress &record : outcome.records) {
        if (record.fraction >= 0 && !record.done)
            values.append(record.fraction);
    }
    return values;
}

} // namespace

// m_fake is the phone and m_local the computer. Both are new for each data row, so a snapshot
// holds only what the row itself made.
class AdbTransferTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FakeAdb> m_fake;
    std::unique_ptr<QTemporaryDir> m_local;
    QString m_storage;

    AdbService adb() const { return AdbService(test::FakeAdb::executable()); }
    QString local(const QString &relative) const { return m_local->filePath(relative); }

private slots:
    // Runs once, before the first init, so the variable is absent for all transfers below.
    void initTestCase()
    {
        // adb shows progress only on a terminal with a name; the service must
        // provide one even when the application was started without.
        qunsetenv("TERM");
    }

    void init()
    {
        m_fake = std::make_unique<test::FakeAdb>();
        m_fake->addPhone({ kSerial, QStringLiteral("device"), QStringLiteral("Pixel_8"), {}, {} });
        m_storage = m_fake->storage(kSerial);
        // Assigning a new folder deletes the previous one with its content.
        m_local = std::make_unique<QTemporaryDir>();
    }

    // Each test's fake goes before the next one's comes: it restores FAKE_ADB_HOME.
    void cleanup() { m_fake.reset(); }

    // ---- turning adb's output into records

    void records_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<TransferProgress>>("expected");
        const auto record = [](double fraction, const char *message) {
            return std::optional<TransferProgress>(TransferProgress { fraction, QString::fromUtf8(message), false });
        };
        QTest::newRow("progress") << QStringLiteral("[ 45%] /sdcard/DCIM/a.jpg")
                                  << record(0.45, "[ 45%] /sdcard/DCIM/a.jpg");
        // Blanks around the line are cut, but the two inside the bracket stay: 7 becomes 0.07 and
        // the text keeps "[  7%]".
        QTest::newRow("one digit") << QStringLiteral("  [  7%] /sdcard/a  ") << record(0.07, "[  7%] /sdcard/a");
        // adb's 100% still gives a record that is not done, because checks and renaming follow;
        // only the service's own final record ends a transfer.
        QTest::newRow("hundred is not done") << QStringLiteral("[100%] /sdcard/a") << record(1.0, "[100%] /sdcard/a");
        // Both percentages look usable, but the bracketed one counts for the whole transfer: 42
        // gives 0.42 and the 80 of the single file is ignored.
        QTest::newRow("several files") << QStringLiteral("[ 42%] /sdcard/DCIM/b.jpg: 80%")
                                       << record(0.42, "[ 42%] /sdcard/DCIM/b.jpg: 80%");
        // The bracket is found in the middle of a line too, and 250 passes as 2.5: the parser does
        // not limit the value.
        QTest::newRow("not clamped") << QStringLiteral("x [250%] y") << record(2.5, "x [250%] y");
        // A line without a percentage is still shown to the user, with the fraction -1.
        QTest::newRow("summary")
            << QStringLiteral("/sdcard/DCIM/: 2 files pulled, 0 skipped. 74.6 MB/s (5550080 bytes in 0.071s)")
            << record(-1, "/sdcard/DCIM/: 2 files pulled, 0 skipped. 74.6 MB/s (5550080 bytes in 0.071s)");
        QTest::newRow("unknown size") << QStringLiteral("[   ?] /sdcard/a: 1024/?")
                                      << record(-1, "[   ?] /sdcard/a: 1024/?");
        // A line with nothing to show gives no record at all, as opposed to a record with an empty
        // message.
        QTest::newRow("empty") << QString() << std::optional<TransferProgress>();
        QTest::newRow("blanks") << QStringLiteral(" \t ") << std::optional<TransferProgress>();
    }

    void records()
    {
        QFETCH(QString, line);
        QFETCH(std::optional<TransferProgress>, expected);
        QCOMPARE(adb::progressRecord(line), expected);
    }

    void terminalControls_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        QTest::newRow("rewritten line") << QStringLiteral("\r[ 42%] /sdcard/a\x1b[K")
                                        << QStringLiteral("[ 42%] /sdcard/a");
        QTest::newRow("colours") << QStringLiteral("\x1b[1;31madb: error:\x1b[0m x") << QStringLiteral("adb: error: x");
        // A title sequence ends either with the bell character or with escape and backslash; both
        // forms are here. The literal is split because "\x07d" would be read as one hexadecimal
        // escape.
        QTest::newRow("window title") << QStringLiteral("\x1b]0;adb\x07"
                                                        "done\x1b]2;t\x1b\\!")
                                      << QStringLiteral("done!");
        // Three lengths of sequence: escape with "(B", escape with "7", and a bracket sequence
        // with parameters. Only the letters a, b and c between them remain.
        QTest::newRow("charset and cursor") << QStringLiteral("\x1b(Ba\x1b"
                                                              "7b\x1b[?25lc")
                                            << QStringLiteral("abc");
        // A sequence that the end of the text cuts short is dropped as a whole, so "[1" does not
        // show up as text.
        QTest::newRow("cut off at the end") << QStringLiteral("abc\x1b[1") << QStringLiteral("abc");
        QTest::newRow("text and tabs stay") << QStringLiteral("Фото\t写真 [ 5%]") << QStringLiteral("Фото\t写真 [ 5%]");
        QTest::newRow("other controls go") << QStringLiteral("a\bb\x07"
                                                             "c\x7f")
                                           << QStringLiteral("abc");
    }

    void terminalControls()
    {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        QCOMPARE(adb::stripTerminalControls(raw), clean);
    }

    // However the stream is cut into reads, the same lines come out.
    void linesAcrossReads()
    {
        // Lines end with a carriage return, a line feed or both. The return at the start and the
        // doubled line feed enclose nothing and must give no empty line.
        const QByteArray stream = QByteArray("\r[  1%] /sdcard/Фото\x1b[K\r[ 50%] /sdcard/Фото\x1b[K\r\n"
                                             "second\r\nthird\n\nlast without end");
        // The splitter leaves escape sequences in place; removing them is the job of
        // stripTerminalControls.
        const QStringList expected { QStringLiteral("[  1%] /sdcard/Фото\x1b[K"),
            QStringLiteral("[ 50%] /sdcard/Фото\x1b[K"), QStringLiteral("second"), QStringLiteral("third"),
            QStringLiteral("last without end") };
        // The stream is fed as the pieces [0,a), [a,b) and [b,end). As a visits each byte
        // position, cuts fall inside the two-byte Cyrillic letters, inside escape sequences and
        // between "\r" and "\n"; with a equal to b the middle read is empty.
        for (qsizetype a = 0; a <= stream.size(); ++a) {
            for (qsizetype b = a; b <= stream.size(); b += 7) {
                adb::LineSplitter splitter;
                QStringList lines = splitter.feed(QByteArrayView(stream).first(a));
                lines += splitter.feed(QByteArrayView(stream).sliced(a, b - a));
                lines += splitter.feed(QByteArrayView(stream).sliced(b));
                // The last line has no end mark, so it comes out only when the splitter is told
                // that the stream is over.
                lines.append(splitter.finish());
                QCOMPARE(lines, expected);
            }
        }
    }

    // ---- transfers through the emulated phone

    void pushAndPullByteForByte()
    {
        const AdbService service = adb();
        const QByteArray photo = randomBytes(300 * 1024);
        writeFile(local(QStringLiteral("out/it's a photo;$x.jpg")), photo);
        writeFile(local(QStringLiteral("out/Album ✓/-1 `one`.bin")), randomBytes(70000));
        writeFile(local(QStringLiteral("out/Album ✓/deeper/two")), "two");
        // An empty file in a subfolder: it has no bytes to report progress on, but must still
        // arrive.
        writeFile(local(QStringLiteral("out/Album ✓/deeper/empty")), {});

        // A file into a folder, then a folder tree. Slowed, so that adb's
        // progress lines arrive one by one instead of only the newest.
        m_fake->slowTransfer(QStringLiteral("push"), 1024 * 1024);
        m_fake->slowTransfer(QStringLiteral("pull"), 1024 * 1024);
        Outcome pushed = run(
            service.push(kSerial, local(QStringLiteral("out/it's a photo;$x.jpg")), QStringLiteral("/sdcard/DCIM/")));
        checkSuccessful(pushed);
        QCOMPARE(readFile(m_storage + QStringLiteral("/DCIM/it's a photo;$x.jpg")), photo);
        // At least three percentages, so more than a start and an end was seen.
        QVERIFY(fractions(pushed).size() >= 3); // progress is shown: adb runs on a terminal
        QVERIFY(fractions(pushed).first() < 1.0);
        // The record before the final one is adb's summary. Its speed and time differ from run to
        // run, so the part after " skipped. " is taken from the record itself and only the text
        // before it is really compared.
        QCOMPARE(pushed.records.at(pushed.records.size() - 2).message,
            local(QStringLiteral("out/it's a photo;$x.jpg")) + QStringLiteral(": 1 file pushed, 0 skipped. ")
                + pushed.records.at(pushed.records.size() - 2).message.section(QStringLiteral(" skipped. "), 1));

        // The target has no slash at the end, and the tree lands as Music itself, not as a folder
        // inside it. The file pushed above went to "DCIM/" and kept its own name.
        checkSuccessful(
            run(service.push(kSerial, local(QStringLiteral("out/Album ✓")), QStringLiteral("/sdcard/Music"))));
        // Snapshots are keyed by paths relative to their top, so trees under different names on
        // the two sides can be compared.
        const QMap<QString, QByteArray> album = test::snapshot(local(QStringLiteral("out/Album ✓")));
        QCOMPARE(test::snapshot(m_storage + QStringLiteral("/Music")), album);

        // Back again: into a folder, and over a file that is already there,
        // which only a replacing pull replaces.
        QDir().mkpath(local(QStringLiteral("in")));
        writeFile(local(QStringLiteral("in/it's a photo;$x.jpg")), "an older copy");
        // Without the replace option, an occupied target ends the pull with an error, and the
        // older file keeps its bytes.
        const Outcome refused = run(
            service.pull(kSerial, QStringLiteral("/sdcard/DCIM/it's a photo;$x.jpg"), local(QStringLiteral("in"))));
        QVERIFY2(refused.error.startsWith(QStringLiteral("FileSystemException: Target already exists")),
            qPrintable(refused.error));
        QCOMPARE(readFile(local(QStringLiteral("in/it's a photo;$x.jpg"))), QByteArray("an older copy"));
        TransferOptions replacing;
        replacing.replace = true;
        Outcome pulled = run(service.pull(
            kSerial, QStringLiteral("/sdcard/DCIM/it's a photo;$x.jpg"), local(QStringLiteral("in")), replacing));
        checkSuccessful(pulled);
        QVERIFY(fractions(pulled).size() >= 3);
        // Characters 2 to 6 come from the message itself, so this only requires it to start with
        // "[ ", as in "[ 12%] ": the padded form of a percentage below 100, which shows that
        // progress began early.
        QCOMPARE(
            pulled.records.first().message.left(7), QStringLiteral("[ ") + pulled.records.first().message.mid(2, 5));
        QVERIFY(pulled.records.first().message.endsWith(QStringLiteral("] /sdcard/DCIM/it's a photo;$x.jpg")));
        // The target folder exists, so the copy goes inside it as "Music" in spite of the slash
        // after the source. The next pull names a target that does not exist, which becomes the
        // copy's own name.
        checkSuccessful(run(service.pull(kSerial, QStringLiteral("/sdcard/Music/"), local(QStringLiteral("in")))));
        checkSuccessful(
            run(service.pull(kSerial, QStringLiteral("/sdcard/Music"), local(QStringLiteral("in/renamed")))));
        QCOMPARE(readFile(local(QStringLiteral("in/it's a photo;$x.jpg"))), photo);
        QCOMPARE(test::snapshot(local(QStringLiteral("in/Music"))), album);
        QCOMPARE(test::snapshot(local(QStringLiteral("in/renamed"))), album);
        // Keys without a slash are the top level. Exactly three items there means that no
        // temporary was left behind.
        QCOMPARE(
            test::snapshot(local(QStringLiteral("in"))).keys().filter(QRegularExpression(QStringLiteral("^[^/]+$"))),
            (QStringList { "Music", "it's a photo;$x.jpg", "renamed" }));

        // A folder onto a folder is never merged here (the caller asks the
        // user and goes item by item): the copy that is there stays as it was.
        writeFile(m_storage + QStringLiteral("/Music/new.txt"), "new");
        // One file exists only on the phone and one only on the computer, so a merge in either
        // direction would change the snapshot.
        writeFile(local(QStringLiteral("in/Music/mine.txt")), "mine");
        const QMap<QString, QByteArray> before = test::snapshot(local(QStringLiteral("in")));
        const Outcome merged = run(service.pull(kSerial, QStringLiteral("/sdcard/Music"), local(QStringLiteral("in"))));
        QVERIFY2(merged.error.startsWith(QStringLiteral("FileSystemException: Target already exists")),
            qPrintable(merged.error));
        QCOMPARE(test::snapshot(local(QStringLiteral("in"))), before);

        // adb writes under a hidden name beside the target; pulls keep times (-a).
        const QList<QStringList> log = m_fake->log();
        QCOMPARE(log.first().mid(0, 4),
            (QStringList { "-s", kSerial, "push", local(QStringLiteral("out/it's a photo;$x.jpg")) }));
        // The token after "tarnwick-" is left open, so only the beginning of the temporary name is
        // compared.
        QVERIFY2(log.first().at(4).startsWith(QStringLiteral("/sdcard/DCIM/.it's a photo;$x.jpg.tarnwick-")),
            qPrintable(log.first().at(4)));
        // Each logged run starts with "-s" and the serial, so the word at index 2 is the adb
        // command.
        const auto firstPull
            = std::find_if(log.cbegin(), log.cend(), [](const QStringList &run) { return run.at(2) == "pull"; });
        QVERIFY(firstPull != log.cend());
        // The sixth word, the temporary target with its open token, is left out of the comparison.
        QCOMPARE(
            firstPull->mid(0, 5), (QStringList { "-s", kSerial, "pull", "-a", "/sdcard/DCIM/it's a photo;$x.jpg" }));
    }

    void hostileNames_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : { "two  blanks .jpg", "say \"cheese\".jpg", "it's.jpg", "$HOME;ls.txt", "a=b&c.txt",
                 "-rf", "--help.jpg", "Ünïcødé 写真 ✓.jpg", " leading blank", "back\\slash`$(id)`" })
            QTest::newRow(name) << QString::fromUtf8(name);
    }

    // Names that mean something to a shell or to adb's option parser reach
    // the phone and come back byte for byte, both ways.
    void hostileNames()
    {
        QFETCH(QString, name);
        const AdbService service = adb();
        const QByteArray phoneName = adb::encodeDeviceName(name);
        // The two directions use different sizes and contents, so a file read from the wrong side
        // cannot pass.
        const QByteArray fromPhone = randomBytes(90000);
        const QByteArray fromComputer = randomBytes(70000);
        QDir().mkpath(m_storage + QStringLiteral("/in"));
        QDir().mkpath(m_storage + QStringLiteral("/out"));
        QDir().mkpath(local(QStringLiteral("back")));
        {
            // The file is made through the C library under the encoded bytes of the name. The
            // block ends the life of path and file, whose name is used again below.
            const QByteArray path = QFile::encodeName(m_storage) + "/in/" + phoneName;
            FILE *file = std::fopen(path.constData(), "wb");
            QVERIFY(file);
            QCOMPARE(std::fwrite(fromPhone.constData(), 1, size_t(fromPhone.size()), file), size_t(fromPhone.size()));
            std::fclose(file);
        }
        checkSuccessful(
            run(service.pull(kSerial, QStringLiteral("/sdcard/in/") + name, local(QStringLiteral("back")))));
        QCOMPARE(readFile(local(QStringLiteral("back/")) + name), fromPhone);
        // Hidden entries are counted too, so a temporary left beside the copy would make two.
        QCOMPARE(QDir(local(QStringLiteral("back")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .size(),
            1);

        const QString source = local(name);
        writeFile(source, fromComputer);
        checkSuccessful(run(service.push(kSerial, source, QStringLiteral("/sdcard/out/"))));
        const QByteArray pushedPath = QFile::encodeName(m_storage) + "/out/" + phoneName;
        FILE *file = std::fopen(pushedPath.constData(), "rb");
        QVERIFY2(file, pushedPath.constData());
        // One byte more than expected: fread then returns 70001 bytes for a file that is too long,
        // and the comparison fails instead of missing the surplus.
        QByteArray back(fromComputer.size() + 1, Qt::Uninitialized);
        back.resize(qsizetype(std::fread(back.data(), 1, size_t(back.size()), file)));
        std::fclose(file);
        QCOMPARE(back, fromComputer);
        QCOMPARE(QDir(m_storage + QStringLiteral("/out"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .size(),
            1);
    }

    // The last check before a copy lands: a name that would put it anywhere
    // but directly in the chosen folder is refused before adb writes a byte.
    void pullWritesOnlyIntoTheChosenFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("climbing out") << "../up.bin";
        // The test replaces this with local("abs.bin"). The path cannot be given here, because
        // QTest calls the data function before the row's init has made the temporary folder.
        QTest::newRow("absolute") << "<abs>";
        QTest::newRow("with a slash") << "sub/clip.bin";
        QTest::newRow("dot dot") << "..";
    }

    void pullWritesOnlyIntoTheChosenFolder()
    {
        QFETCH(QString, name);
        if (name == QLatin1String("<abs>"))
            name = local(QStringLiteral("abs.bin"));
        writeFile(m_storage + QStringLiteral("/in/clip.bin"), "phone bytes");
        QDir().mkpath(local(QStringLiteral("back")));
        TransferOptions options;
        // The name asks for the copy to be stored under something other than clip.bin, and it is
        // the only input that varies between the rows.
        options.name = name;
        const Outcome pulled
            = run(adb().pull(kSerial, QStringLiteral("/sdcard/in/clip.bin"), local(QStringLiteral("back")), options));
        QVERIFY2(pulled.error.contains(QStringLiteral("Refused to write outside")), qPrintable(pulled.error));
        // The snapshot starts one level above the chosen folder, so a copy that climbed out to
        // up.bin would be seen as well. Only the empty folder made above may be there.
        QCOMPARE(test::snapshot(m_local->path()), (QMap<QString, QByteArray> { { "back", "<dir>" } }));
    }

    // A phone name that is not UTF-8 (held with lone surrogates) reaches adb
    // as its exact bytes, not as replacement characters; the temporary beside
    // the copy is plain text. A stand-in adb writes down what it was given.
    void exactBytesReachAdb()
    {
        const QString script = local(QStringLiteral("adb"));
        const QString given = local(QStringLiteral("given"));
        // The script writes each argument on a line of its own and exits with 1, so the service
        // sees a failed transfer without any output. Every run overwrites the record, so what is
        // read below belongs to the last one.
        writeFile(
            script, QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > '") + QFile::encodeName(given) + "'\nexit 1\n");
        // Without the execute permission the script could not be started, and the error would be a
        // different one.
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const AdbService service(script);
        const QByteArray phoneBytes = "/sdcard/in/caf\xe9 \xff.jpg";
        TransferOptions options;
        options.expectedSize = 10;
        QDir().mkpath(local(QStringLiteral("back")));
        const Outcome outcome
            = run(service.pull(kSerial, adb::decodeDeviceName(phoneBytes), local(QStringLiteral("back")), options));
        QCOMPARE(outcome.error, QStringLiteral("AdbException: transfer exited with code 1"));
        // Read as raw bytes and split by line: index 4 is the phone's path and index 5 the target
        // on the computer.
        const QList<QByteArray> arguments = readFile(given).split('\n');
        QCOMPARE(arguments.mid(0, 5), (QList<QByteArray> { "-s", kSerial.toUtf8(), "pull", "-a", phoneBytes }));
        // Each of the two bytes that are not UTF-8 becomes an underscore in the temporary name, so
        // "caf\xe9 \xff.jpg" gives ".caf_ _.jpg" plus the token.
        QVERIFY2(QString::fromUtf8(arguments.value(5)).startsWith(local(QStringLiteral("back/.caf_ _.jpg.tarnwick-"))),
            arguments.value(5).constData());
        QVERIFY(QDir(local(QStringLiteral("back"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // Sizes past 32 bits, end to end: progress bytes, the size check on
    // both sides, the phone's stat and listing. The file is sparse and the
    // fake copies holes as holes, so this takes a moment and no disk.
    void beyondFourGiB()
    {
        // Above 2^32, which is 4294967296: cut to 32 bits, this size would read as 705032704, so a
        // narrow variable on the way shows up at once.
        const qint64 size = 5'000'000'000;
        const QString phoneFile = m_storage + QStringLiteral("/big/huge.bin");
        QDir().mkpath(m_storage + QStringLiteral("/big"));
        {
            QFile file(phoneFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("head");
            // Seeking past the end leaves a hole, and the last four bytes then end exactly at the
            // wanted size.
            QVERIFY(file.seek(size - 4));
            file.write("tail");
        }
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(phoneFile).constData(), &status), 0);
        // st_blocks counts units of 512 bytes. More than 64 MiB in use means that the hole was
        // filled, and the test is skipped rather than copying five billion real bytes.
        if (qint64(status.st_blocks) * 512 > 64 * 1024 * 1024)
            QSKIP("this file system does not keep sparse files");
        const AdbService service = adb();

        const Outcome pulled = run(service.pull(kSerial, QStringLiteral("/sdcard/big/huge.bin"), m_local->path()));
        checkSuccessful(pulled);
        const QString copy = local(QStringLiteral("huge.bin"));
        QCOMPARE(QFileInfo(copy).size(), size);
        qint64 mostBytes = 0;
        // Records without a byte count carry a negative one and are passed over; those with a
        // count must name the full size as the total.
        for (const TransferProgress &record : pulled.records) {
            if (record.bytesDone >= 0) {
                QCOMPARE(record.bytesTotal, size);
                mostBytes = std::max(mostBytes, record.bytesDone);
            }
        }
        // A counter of 32 bits could not get past this mark, so at least one record was counted in
        // a wider type.
        QVERIFY2(mostBytes > (qint64(1) << 32), QByteArray::number(mostBytes).constData());
        QFile copied(copy);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.read(4), QByteArray("head"));
        // Reading the tail at its place shows that positions past 4 GiB were kept, which the size
        // alone would not.
        QVERIFY(copied.seek(size - 4));
        QCOMPARE(copied.read(4), QByteArray("tail"));

        checkSuccessful(run(service.push(kSerial, copy, QStringLiteral("/sdcard/back/"))));
        QCOMPARE(QFileInfo(m_storage + QStringLiteral("/back/huge.bin")).size(), size);
        QCOMPARE(test::runTask(service.statSize(kSerial, QStringLiteral("/sdcard/back/huge.bin"))), size);
        const QList<FileEntry> listed = test::runTask(service.list(kSerial, QStringLiteral("/sdcard/back/")));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().size, size);
    }

    void longPathsAreNotShortened()
    {
        // With the file name the path has 164 characters, far more than the usual 80 columns to
        // which adb would shorten its progress lines.
        const QString folder = QStringLiteral("/sdcard/") + QString(150, QLatin1Char('d'));
        // mid(7) cuts off "/sdcard", because m_storage already stands for that folder.
        writeFile(m_storage + folder.mid(7) + QStringLiteral("/f.bin"), randomBytes(200000));
        m_fake->slowTransfer(QStringLiteral("pull"), 1024 * 1024);
        const Outcome pulled = run(adb().pull(kSerial, folder + QStringLiteral("/f.bin"), m_local->path()));
        checkSuccessful(pulled);
        QVERIFY(fractions(pulled).size() >= 2);
        QVERIFY2(pulled.records.first().message.endsWith(folder + QStringLiteral("/f.bin")),
            qPrintable(pulled.records.first().message));
    }

    void failingTransfers_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<int>("cutPercent"); // -1: fails at once
        QTest::addColumn<bool>("killed");
        QTest::addColumn<QString>("error");
        // adb printed no error line here, so the exit code has to serve as the message; rows with
        // a printed error expect that line instead.
        QTest::newRow("pull cut half-way") << "pull" << 50 << false << "AdbException: transfer exited with code 1";
        // A process that was killed has no exit code of its own and is reported as -1.
        QTest::newRow("pull killed half-way") << "pull" << 40 << true << "AdbException: transfer exited with code -1";
        QTest::newRow("pull of nothing") << "pull" << -1 << false
                                         << "AdbException: adb: error: failed to stat remote object "
                                            "'/sdcard/source/missing.bin': No such file or directory";
        // %1 is filled in by the test with the source path, which is not known until the row runs.
        QTest::newRow("push cut half-way")
            << "push" << 50 << false
            << "AdbException: adb: error: failed to copy '%1' to '/sdcard/big.bin': couldn't read from device";
        QTest::newRow("push of nothing") << "push" << -1 << false
                                         << "AdbException: adb: error: cannot stat '%1': No such file or directory";
    }

    // A failed transfer reports adb's words, ends with the error and leaves
    // the target as it was: no partial copy, no truncated good file.
    void failingTransfers()
    {
        QFETCH(QString, verb);
        QFETCH(int, cutPercent);
        QFETCH(bool, killed);
        QFETCH(QString, error);
        const AdbService service = adb();
        const QByteArray content = randomBytes(400 * 1024);
        // adb itself cannot keep a good copy on the phone when a push over it
        // fails; there the partial file only must be gone.
        if (verb == QLatin1String("pull"))
            writeFile(m_storage + QStringLiteral("/big.bin"), "the phone's good copy");
        // This file occupies the target of the pull and replace is not set, yet the rows expect
        // adb's own error: the transfer runs first, and the target matters only when the copy is
        // to land.
        writeFile(local(QStringLiteral("big.bin")), "the computer's good copy");
        writeFile(local(QStringLiteral("source/big.bin")), content);
        writeFile(m_storage + QStringLiteral("/source/big.bin"), content);
        if (cutPercent >= 0)
            m_fake->cutTransfer(verb, cutPercent, killed);
        // With -1 nothing is cut. The failure comes from a source that does not exist, so the
        // snapshots need no other preparation.
        const QString source = cutPercent >= 0 ? QStringLiteral("big.bin") : QStringLiteral("missing.bin");
        const QMap<QString, QByteArray> phoneBefore = test::snapshot(m_storage);
        const QMap<QString, QByteArray> computerBefore = test::snapshot(m_local->path());

        const Outcome outcome = verb == QLatin1String("pull")
            ? run(service.pull(kSerial, QStringLiteral("/sdcard/source/") + source, m_local->path()))
            : run(service.push(kSerial, local(QStringLiteral("source/")) + source, QStringLiteral("/sdcard/")));

        QCOMPARE(outcome.error, error.arg(local(QStringLiteral("source/")) + source));
        for (const TransferProgress &record : outcome.records)
            QVERIFY(!record.done);
        // A transfer that was cut must have shown some progress, but no percentage may have
        // reached 100.
        if (cutPercent > 0) {
            const QList<double> seen = fractions(outcome);
            QVERIFY(!seen.isEmpty());
            QVERIFY(seen.last() < 1.0);
        } else {
            const QString expected = verb == QLatin1String("pull")
                ? QStringLiteral(
                    "adb: error: failed to stat remote object '/sdcard/source/missing.bin': No such file or directory")
                : QStringLiteral("adb: error: cannot stat '%1': No such file or directory")
                      .arg(local(QStringLiteral("source/missing.bin")));
            // adb's error line is both a record, without the exception's type in front, and the
            // text of the error that ends the sequence.
            QCOMPARE(outcome.records.size(), 1);
            QCOMPARE(outcome.records.first(), (TransferProgress { -1, expected, false }));
        }
        // Leftovers of a killed run go on a worker; give it a moment.
        QVERIFY(test::spinUntil([&] { return test::snapshot(m_local->path()) == computerBefore; }, 3000));
        QCOMPARE(test::snapshot(m_local->path()), computerBefore);
        // Compared without waiting: when a push reports its error, the partial file must already
        // be gone from the phone.
        QCOMPARE(test::snapshot(m_storage), phoneBefore);
    }

    void exitCodesWithoutOutput()
    {
        const AdbService service = adb();
        // adb saying all went well is not enough: nothing arrived, nothing checks out.
        m_fake->fail(QStringLiteral("push"), 0, {});
        const Outcome quiet = run(service.push(kSerial, QStringLiteral("/x"), QStringLiteral("/sdcard/")));
        // The size check after the copy needs the source, and /x does not exist on the computer,
        // so exit code 0 still ends in an error.
        QCOMPARE(quiet.error, QStringLiteral("Exception: Cannot check the copy: /x cannot be read"));
        QVERIFY(quiet.records.isEmpty());

        m_fake->fail(QStringLiteral("push"), 3, {});
        const Outcome silent = run(service.push(kSerial, QStringLiteral("/x"), QStringLiteral("/sdcard/")));
        QCOMPARE(silent.error, QStringLiteral("AdbException: transfer exited with code 3"));

        m_fake->fail(QStringLiteral("push"), 3, QStringLiteral("adb: error: connect failed: closed\n"));
        const Outcome failed = run(service.push(kSerial, QStringLiteral("/x"), QStringLiteral("/sdcard/")));
        QCOMPARE(failed.error, QStringLiteral("AdbException: adb: error: connect failed: closed"));
        // Standard error is read too.
        QCOMPARE(failed.records,
            (QList<TransferProgress> { { -1, QStringLiteral("adb: error: connect failed: closed"), false } }));

        const AdbService missing(QDir::temp().filePath(QStringLiteral("no-such-adb-here")));
        // An adb that cannot be started ends the sequence with an error before its first record,
        // in the same way as other failures, so callers need only one path for it.
        const Outcome notStarted = run(missing.pull(kSerial, QStringLiteral("/sdcard/x"), m_local->path()));
        QVERIFY(notStarted.records.isEmpty());
        QVERIFY2(
            notStarted.error.startsWith(QStringLiteral("Exception: Could not start")), qPrintable(notStarted.error));
        QVERIFY(QDir(m_local->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // Records arrive while adb runs, and the copy appears under its own name
    // only once it is whole.
    void recordsArriveAsTheyCome()
    {
        const QByteArray content = randomBytes(512 * 1024);
        writeFile(m_storage + QStringLiteral("/slow.bin"), content);
        m_fake->slowTransfer(QStringLiteral("pull"), 1024 * 1024);
        QStringList seenAtFirstRecord;
        bool sawFirst = false;
        // The coroutine reaches the captured variables through the lambda object, so the lambda
        // has to outlive it. That is why it is a named local and runTask finishes before it goes.
        auto watch = [&]() -> QCoro::Task<Outcome> {
            Outcome outcome;
            auto sequence = adb().pull(kSerial, QStringLiteral("/sdcard/slow.bin"), m_local->path());
            for (auto it = co_await sequence.begin(); it != sequence.end(); co_await ++it) {
                if (!sawFirst) {
                    sawFirst = true;
                    // Taken inside the loop, while the sequence is waiting for its consumer, so it
                    // shows the folder in the middle of the transfer.
                    seenAtFirstRecord = QDir(m_local->path()).entryList(QDir::Files | QDir::Hidden);
                }
                outcome.records.append(*it);
            }
            co_return outcome;
        };
        checkSuccessful(test::runTask(watch(), 30000));
        // Hidden files are included: the single entry is the temporary ".slow.bin." file, and
        // "slow.bin" itself is not there yet.
        QCOMPARE(seenAtFirstRecord.size(), 1);
        QVERIFY2(
            seenAtFirstRecord.first().startsWith(QStringLiteral(".slow.bin.")), qPrintable(seenAtFirstRecord.first()));
        QCOMPARE(
            QDir(m_local->path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("slow.bin") });
        QCOMPARE(readFile(local(QStringLiteral("slow.bin"))), content);
    }

    // A pushed file carries the computer's old time before its mv gives it
    // its name; a listing of the folder meanwhile must not take it for a
    // leftover of a lost phone.
    void ownPushTemporaryIsNeverSwept()
    {
        const QByteArray content = randomBytes(200000);
        const QString source = local(QStringLiteral("holiday.jpg"));
        writeFile(source, content);
        {
            // setFileTime works only on an open file.
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
        }
        // The size check after the copy answers late: the copy waits, whole, under its temporary name.
        m_fake->answerLate(QStringLiteral("shell-stat"), 3);
        const AdbService service = adb();
        // The task starts at once and runs to its first suspension; after that it moves on only
        // while an event loop runs, as in the spinUntil and runTask calls below. It is kept in a
        // variable so that a listing can run in between.
        QCoro::Task<Outcome> pushing = drain(service.push(kSerial, source, QStringLiteral("/sdcard/DCIM/")));
        const QString folder = m_storage + QStringLiteral("/DCIM");
        // True once the temporary shows the computer's old time. The source is 30 days old and the
        // limit is one day, so a file still being written, with a current time, does not count.
        const auto waiting = [&] {
            for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
                if (isTemporaryName(info.fileName()) && info.lastModified() < QDateTime::currentDateTime().addDays(-1))
                    return true;
            }
            return false;
        };
        QVERIFY(test::spinUntil(waiting, 10000));
        test::runTask(service.list(kSerial, QStringLiteral("/sdcard/DCIM/")));
        // Checked again straight after the listing: the temporary must still be there, neither
        // swept nor already renamed.
        QVERIFY(waiting());
        checkSuccessful(test::runTask(std::move(pushing), 30000));
        QCOMPARE(readFile(folder + QStringLiteral("/holiday.jpg")), content);
    }

    // A consumer that stops listening ends adb and leaves nothing behind.
    void droppedSequence()
    {
        writeFile(m_storage + QStringLiteral("/slow.bin"), randomBytes(1024 * 1024));
        m_fake->slowTransfer(QStringLiteral("pull"), 256 * 1024);
        // Returning after one record destroys the iterator and the sequence while adb is still
        // running, and this is the only signal the transfer gets to stop. The record is copied out
        // before that.
        auto firstRecord = [&]() -> QCoro::Task<TransferProgress> {
            auto sequence = adb().pull(kSerial, QStringLiteral("/sdcard/slow.bin"), m_local->path());
            auto it = co_await sequence.begin();
            co_return *it;
        };
        const TransferProgress first = test::runTask(firstRecord(), 10000);
        // Less than half was done at the first record, so the sequence really was dropped in the
        // middle of the transfer.
        QVERIFY(first.fraction < 0.5);
        // The cleaning up may finish after the sequence is gone, so the folder is polled. Hidden
        // entries count, since the partial copy has a hidden name.
        QVERIFY(test::spinUntil(
            [&] { return QDir(m_local->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); },
            3000));
    }
};

// Creates a core application without a window system; its event loop is what drives the processes
// and coroutines of the tests.
QTEST_GUILESS_MAIN(AdbTransferTest)
#include "tst_adb_transfer.moc"
