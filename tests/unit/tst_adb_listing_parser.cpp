#include "data/adb/adb_parser.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace tarnwick::adb;

Q_DECLARE_METATYPE(std::optional<FileEntry>)

namespace {

QString fixture(const char *name)
{
    QFile file(QStringLiteral(TARNWICK_TEST_DATA "/adb/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return QString::fromUtf8(file.readAll());
}

QDateTime local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

FileEntry entry(const QString &name, bool isDir, qint64 size, std::optional<QDateTime> modified,
    const QString &prefix = QStringLiteral("/sdcard/"))
{
    return { prefix + name, name, isDir, FileLocation::device, size, modified };
}

void compareEntries(const QList<FileEntry> &actual, const QList<FileEntry> &expected)
{
    for (qsizetype i = 0; i < qMin(actual.size(), expected.size()); ++i)
        QCOMPARE(actual.at(i), expected.at(i));
    QCOMPARE(actual.size(), expected.size());
}

} // namespace

class AdbListingParserTest : public QObject {
    Q_OBJECT
private slots:
    // Captured from toybox: see tests/data/adb/make_fixtures.sh.
    void longListing_data()
    {
        QTest::addColumn<QString>("output");
        const QString listing = fixture("listing.txt");
        QTest::newRow("LF") << listing;
        QTest::newRow("CR LF") << QString(listing).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        QTest::newRow("CR alone, no final break")
            << QString(listing).replace(QLatin1Char('\n'), QLatin1Char('\r')).trimmed();
    }

    void longListing()
    {
        QFETCH(QString, output);
        // Absent: the total line, "." and "..", the trash folder, the pipe,
        // the character device and the socket.
        const QList<FileEntry> expected {
            entry(QStringLiteral("DCIM"), true, -1, local(2024, 1, 31, 15, 43)),
            // A name is taken from its place in the line, blanks and all.
            entry(QStringLiteral("My  Files"), true, -1, local(2024, 1, 31, 14, 42)),
            entry(QStringLiteral("-rf"), false, 4, local(2024, 1, 31, 17, 45)),
            entry(QStringLiteral(".hidden"), false, 6, local(2024, 1, 31, 2, 30)),
            entry(QStringLiteral("a b c.txt"), false, 5, local(2024, 1, 31, 13, 41)),
            // A link to a folder is not a folder; its size is the link's own.
            entry(QStringLiteral("Camera link"), false, 4, local(2024, 1, 31, 16, 44)),
            entry(QStringLiteral("empty"), false, 0, local(2024, 1, 31, 12, 40)),
            entry(QStringLiteral("it's"), false, 4, local(2024, 1, 31, 10, 38)),
            entry(QStringLiteral("shortcut"), false, 9, local(2024, 1, 31, 8, 36)),
            entry(QStringLiteral("spaced   out.jpg"), false, 10, local(2024, 1, 31, 6, 34)),
            // Only a link's name is cut at " -> ".
            entry(QStringLiteral("x -> y.txt"), false, 10, local(2024, 1, 31, 5, 33)),
            entry(QStringLiteral("Ünïcødé 写真.png"), false, 5, local(2024, 1, 31, 4, 32)),
        };
        const QList<FileEntry> entries = parseLsLa(output, QStringLiteral("/sdcard/"));
        compareEntries(entries, expected);
        // The wall-clock time as the phone printed it, whatever the zone.
        QCOMPARE(entries.first().modified->time(), QTime(15, 43));
        QCOMPARE(entries.first().modified->date(), QDate(2024, 1, 31));
    }

    void listingsWithoutLongLines_data()
    {
        QTest::addColumn<QString>("output");
        // An empty folder: output, but not one entry, so the caller falls back.
        QTest::newRow("empty folder") << fixture("empty_folder.txt");
        // Older phones leave out the link count: seven columns a line.
        QTest::newRow("no link count") << fixture("short_columns.txt");
        QTest::newRow("nothing") << QString();
        QTest::newRow("an error text") << QStringLiteral("ls: /sdcard/nope: No such file or directory\n");
    }

    void listingsWithoutLongLines()
    {
        QFETCH(QString, output);
        QVERIFY(parseLsLa(output, QStringLiteral("/sdcard/")).isEmpty());
    }

    void singleLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<FileEntry>>("expected");
        const auto none = std::optional<FileEntry>();
        const auto some = [](const QString &name, bool isDir, qint64 size, std::optional<QDateTime> modified) {
            return std::optional<FileEntry>(entry(name, isDir, size, modified, QStringLiteral("/sdcard/DCIM/")));
        };
        const QDateTime noon = local(2024, 5, 6, 12, 0);

        QTest::newRow("file") << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 1234 2024-05-06 12:00 a.jpg")
                              << some(QStringLiteral("a.jpg"), false, 1234, noon);
        QTest::newRow("trailing blanks and CR")
            << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 1234 2024-05-06 12:00 a.jpg  \t\r")
            << some(QStringLiteral("a.jpg"), false, 1234, noon);
        QTest::newRow("tabs between columns, a name taken from its place")
            << QStringLiteral("-rw-rw----\t1 u0_a1 media_rw\t7 2024-05-06 12:00 a\t\tb")
            << some(QStringLiteral("a\t\tb"), false, 7, noon);
        // Names as `ls -b` prints them.
        QTest::newRow("escaped blanks") << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 7 2024-05-06 12:00 a\\ \\ b.txt")
                                        << some(QStringLiteral("a  b.txt"), false, 7, noon);
        QTest::newRow("leading blank") << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 7 2024-05-06 12:00 \\ lead")
                                       << some(QStringLiteral(" lead"), false, 7, noon);
        QTest::newRow("trailing blank") << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 7 2024-05-06 12:00 trail\\ \r")
                                        << some(QStringLiteral("trail "), false, 7, noon);
        QTest::newRow("controls and backslash")
            << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 7 2024-05-06 12:00 n\\nt\\tb\\\\s\\e")
            << some(QStringLiteral("n\nt\tb\\s\x1b"), false, 7, noon);
        QTest::newRow("bytes that are not UTF-8")
            << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 7 2024-05-06 12:00 caf\\351\\377")
            << some(decodeDeviceName("caf\xe9\xff"), false, 7, noon);
        QTest::newRow("UTF-8 written as octal bytes")
            << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 7 2024-05-06 12:00 caf\\303\\251")
            << some(QStringLiteral("café"), false, 7, noon);
        QTest::newRow("escaped arrow in a file name")
            << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 7 2024-05-06 12:00 x\\ ->\\ y")
            << some(QStringLiteral("x -> y"), false, 7, noon);
        QTest::newRow("dangling link with an escaped blank")
            << QStringLiteral("lrwxrwxrwx 1 root root 7 2024-05-06 12:00 a\\ b -> no where")
            << some(QStringLiteral("a b"), false, 7, noon);
        const auto unreadable = [&](const QString &shown) {
            std::optional<FileEntry> marked = some(shown, false, 7, noon);
            marked->path.clear();
            return marked;
        };
        QTest::newRow("unknown escape: shown, no path")
            << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 7 2024-05-06 12:00 odd\\q")
            << unreadable(QStringLiteral("odd\\q"));
        QTest::newRow("octal past a byte: shown, no path")
            << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 7 2024-05-06 12:00 o\\777")
            << unreadable(QStringLiteral("o\\777"));
        QTest::newRow("backslash at the end: shown, no path")
            << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 7 2024-05-06 12:00 end\\")
            << unreadable(QStringLiteral("end\\"));
        QTest::newRow("escaped slash") << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 7 2024-05-06 12:00 a\\/b")
                                       << std::optional<FileEntry>();
        QTest::newRow("other Unicode spaces belong to the name")
            << QStringLiteral("-rw-rw---- 1 u0_a1 media_rw 7 2024-05-06 12:00 a\u00a0\u00a0b")
            << some(QStringLiteral("a\u00a0\u00a0b"), false, 7, noon);
        QTest::newRow("folder size is -1") << QStringLiteral("drwxrwx--x 2 root sdcard_rw 3488 2024-05-06 12:00 Camera")
                                           << some(QStringLiteral("Camera"), true, -1, noon);
        QTest::newRow("link cut at the first arrow")
            << QStringLiteral("lrwxrwxrwx 1 root root 21 2024-05-06 12:00 a -> b -> c")
            << some(QStringLiteral("a"), false, 21, noon);
        QTest::newRow("link to an absolute path")
            << QStringLiteral("lrwxrwxrwx 1 root root 21 2024-05-06 12:00 sdcard -> /storage/self/primary")
            << some(QStringLiteral("sdcard"), false, 21, noon);
        QTest::newRow("size not a number") << QStringLiteral("-rw-rw---- 1 root root ? 2024-05-06 12:00 odd")
                                           << some(QStringLiteral("odd"), false, -1, noon);
        QTest::newRow("date with seconds")
            << QStringLiteral("-rw-rw---- 1 root root 1 2024-05-06 12:00:30 s")
            << some(QStringLiteral("s"), false, 1, QDateTime(QDate(2024, 5, 6), QTime(12, 0, 30)));
        QTest::newRow("unreadable date") << QStringLiteral("-rw-rw---- 1 root root 1 Jan 5 x")
                                         << some(QStringLiteral("x"), false, 1, std::nullopt);
        QTest::newRow("impossible date") << QStringLiteral("-rw-rw---- 1 root root 1 2024-02-30 12:00 x")
                                         << some(QStringLiteral("x"), false, 1, std::nullopt);
        QTest::newRow("total line") << QStringLiteral("total 48") << none;
        QTest::newRow("empty") << QStringLiteral(" \t ") << none;
        QTest::newRow("seven columns") << QStringLiteral("-rw-rw---- root root 5 2024-05-06 12:00 a.jpg") << none;
        QTest::newRow("short permissions") << QStringLiteral("-rw-rw--- 1 root root 5 2024-05-06 12:00 a.jpg") << none;
        QTest::newRow("block device") << QStringLiteral("brw------- 1 root root 7, 0 2024-05-06 12:00 loop0") << none;
        QTest::newRow("socket") << QStringLiteral("srwxrwxrwx 1 root root 0 2024-05-06 12:00 s") << none;
        QTest::newRow("pipe") << QStringLiteral("prw-r--r-- 1 root root 0 2024-05-06 12:00 p") << none;
        QTest::newRow("dot") << QStringLiteral("drwxrwx--x 2 root root 3488 2024-05-06 12:00 .") << none;
        QTest::newRow("dot dot") << QStringLiteral("drwxrwx--x 2 root root 3488 2024-05-06 12:00 ..") << none;
        // Names are outside input: one that would name another place is dropped.
        QTest::newRow("slash in a name") << QStringLiteral("-rw-rw---- 1 root root 5 2024-05-06 12:00 ../../etc")
                                         << none;
        QTest::newRow("NUL in a name") << QStringLiteral("-rw-rw---- 1 root root 5 2024-05-06 12:00 a") + QChar(u'\0')
                + QStringLiteral("b") << none;
        QTest::newRow("link named dot dot")
            << QStringLiteral("lrwxrwxrwx 1 root root 3 2024-05-06 12:00 .. -> x") << none;
    }

    void singleLines()
    {
        QFETCH(QString, line);
        QFETCH(std::optional<FileEntry>, expected);
        const std::optional<FileEntry> parsed = parseLsLine(line, QStringLiteral("/sdcard/DCIM/"));
        QCOMPARE(parsed.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(*parsed, *expected);
    }

    // Times are read as local time; the parser works the zone offset out once
    // per hour, so hours in which the clocks change must still come out right.
    void modifiedTimesAcrossClockChanges_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("St Johns") << QByteArray("America/St_Johns");
        QTest::newRow("Lord Howe") << QByteArray("Australia/Lord_Howe");
    }

    void modifiedTimesAcrossClockChanges()
    {
        QFETCH(QByteArray, zone);
        const Zone inZone(zone);
        const QList<QPair<QDate, QTime>> times {
            { QDate(2024, 3, 31), QTime(1, 59) }, { QDate(2024, 3, 31), QTime(2, 0) },
            { QDate(2024, 3, 31), QTime(2, 30) }, { QDate(2024, 3, 31), QTime(3, 0) },
            { QDate(2024, 3, 31), QTime(3, 15) }, { QDate(2024, 10, 27), QTime(1, 30) },
            { QDate(2024, 10, 27), QTime(2, 30) }, { QDate(2024, 10, 27), QTime(3, 10) },
            { QDate(2024, 4, 7), QTime(1, 45) }, { QDate(2024, 4, 7), QTime(2, 10) },
            { QDate(2024, 10, 6), QTime(2, 10) }, { QDate(2024, 10, 6), QTime(2, 40) },
            { QDate(2024, 11, 3), QTime(1, 30) }, { QDate(2024, 3, 10), QTime(2, 30) },
            { QDate(2024, 3, 31), QTime(2, 30) }, // the same hour again, now from the cache
        };
        QString output;
        for (qsizetype i = 0; i < times.size(); ++i) {
            output += QStringLiteral("-rw-r--r-- 1 root root 1 %1 %2 f%3\n")
                          .arg(times[i].first.toString(Qt::ISODate), times[i].second.toString(QStringLiteral("HH:mm")))
                          .arg(i, 2, 10, QLatin1Char('0'));
        }
        const QList<FileEntry> entries = parseLsLa(output, QStringLiteral("/"));
        QCOMPARE(entries.size(), times.size());
        for (qsizetype i = 0; i < times.size(); ++i) {
            const QDateTime expected(times[i].first, times[i].second);
            QVERIFY2(entries[i].modified.has_value() == expected.isValid(), qPrintable(entries[i].name));
            if (!expected.isValid())
                continue;
            // The wall-clock time as listed, at an offset the zone really has
            // at that instant (a repeated hour may be read either way).
            const QDateTime &modified = *entries[i].modified;
            QCOMPARE(modified.date(), times[i].first);
            QCOMPARE(modified.time(), times[i].second);
            QCOMPARE(modified.offsetFromUtc(),
                QDateTime::fromMSecsSinceEpoch(modified.toMSecsSinceEpoch(), Qt::LocalTime).offsetFromUtc());
        }
    }

    void namesOnly_data()
    {
        QTest::addColumn<QString>("output");
        const QString captured = fixture("names_only.txt");
        QTest::newRow("LF") << captured;
        QTest::newRow("CR LF") << QString(captured).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        // Lines toybox does not print here but other phones might.
        QTest::newRow("dot lines, trash, slashes, blanks")
            << QStringLiteral("./\n../\n.AndroidTarnwickTrash/\na/b\nsub/dir/\n  \n") + captured;
    }

    void namesOnly()
    {
        QFETCH(QString, output);
        // Blanks inside a name stay as they are here; devices, pipes and
        // sockets cannot be told from files.
        QList<FileEntry> expected;
        for (const char *folder : { "DCIM", "My  Files" })
            expected.append(entry(QString::fromUtf8(folder), true, -1, std::nullopt));
        for (const char *file : { "-rf", "a b c.txt", "Camera link", "empty", "fifo", "it's", "null", "shortcut",
                 "sock", "spaced   out.jpg", "x -> y.txt", "Ünïcødé 写真.png" })
            expected.append(entry(QString::fromUtf8(file), false, -1, std::nullopt));
        compareEntries(parseNamesOnly(output, QStringLiteral("/sdcard/")), expected);
    }

    // Any bytes survive decoding and encoding, and the shell word made of them
    // gives the same bytes back through a real POSIX shell.
    void deviceNamesRoundTrip()
    {
        QList<QByteArray> samples { "", "plain", "caf\xc3\xa9", "caf\xe9", "\xff\xfe", "\xed\xa0\x80 surrogate",
            "\xf0\x9f\x8e\x89 emoji", "\xf0\x9f\x8e", "over\xc0\xaflong", "it's \"q\" $x `id` \\ \n\t end " };
        quint32 seed = 12345;
        for (int i = 0; i < 200; ++i) {
            QByteArray random;
            for (int k = 0; k < 12; ++k) {
                seed = seed * 1103515245u + 12345u;
                const char byte = char(seed >> 16);
                random.append(byte == 0 ? 'z' : byte);
            }
            samples.append(random);
        }
        for (const QByteArray &bytes : std::as_const(samples)) {
            const QString text = decodeDeviceName(bytes);
            QCOMPARE(encodeDeviceName(text), bytes);
        }
        for (qsizetype i = 0; i < 12; ++i) {
            const QByteArray &bytes = samples.at(i);
            QProcess sh;
            sh.start(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"), QStringLiteral("printf %s ") + shellWord(decodeDeviceName(bytes)) });
            QVERIFY(sh.waitForFinished(10000));
            QCOMPARE(sh.readAllStandardOutput(), bytes);
        }
    }

    // Lines end at LF, CR or CR LF wherever the break falls, a break at the
    // very end adds no empty line, and empty lines between breaks are kept.
    void lineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        const QString eight = QStringLiteral("01234567");
        QTest::newRow("nothing") << QString() << QStringList();
        QTest::newRow("no break") << QStringLiteral("abc") << QStringList { "abc" };
        QTest::newRow("LF alone") << QStringLiteral("\n") << QStringList { "" };
        QTest::newRow("CR LF alone") << QStringLiteral("\r\n") << QStringList { "" };
        QTest::newRow("every kind") << QStringLiteral("a\nb\r\nc\rd") << QStringList { "a", "b", "c", "d" };
        QTest::newRow("empty lines") << QStringLiteral("a\n\n\r\n\rb\n") << QStringList { "a", "", "", "", "b" };
        QTest::newRow("CR CR LF") << QStringLiteral("a\r\r\nb") << QStringList { "a", "", "b" };
        QTest::newRow("CR at the end") << QStringLiteral("a\r") << QStringList { "a" };
        QTest::newRow("LF CR") << QStringLiteral("a\n\rb") << QStringList { "a", "", "b" };
        for (const int at : { 7, 8, 9, 15, 16, 17 }) {
            const QString line = (eight + eight + eight).left(at);
            QTest::addRow("break after %d units", at)
                << line + QStringLiteral("\r\n") + line + QStringLiteral("\n") + line + QStringLiteral("\r") + line
                << QStringList { line, line, line, line };
        }
    }
    void lineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(splitLines(text), lines);
    }

    void prefixHasOneTrailingSlash()
    {
        QCOMPARE(listingPrefix(QStringLiteral("/sdcard")), QStringLiteral("/sdcard/"));
        QCOMPARE(listingPrefix(QStringLiteral("/sdcard/")), QStringLiteral("/sdcard/"));
        QCOMPARE(listingPrefix(QStringLiteral("/")), QStringLiteral("/"));
    }

    void dfAvailable_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<qint64>("bytes"); // -1: none
        QTest::newRow("toybox") << QStringLiteral(
            "Filesystem     1K-blocks     Used Available Use% Mounted on\n"
            "/dev/fuse      115644080 48213532  67299476  42% /storage/emulated\n")
                                << qint64(67299476) * 1024;
        QTest::newRow("terminal line ends, a full volume") << QStringLiteral(
            "Filesystem 1K-blocks Used Available Use% Mounted on\r\n/dev/block/sda1 100 100 0 100% /\r\n")
                                                           << qint64(0);
        QTest::newRow("long device name on a line of its own")
            << QStringLiteral("Filesystem 1K-blocks Used Available Use% Mounted on\n"
                              "/dev/block/by-name/a-very-long-volume-name\n"
                              "                 2048     1024      1024  50% /mnt/media_rw/1234-5678\n")
            << qint64(1024) * 1024;
        QTest::newRow("mount point with a blank")
            << QStringLiteral("Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/x 10 4 6 40% /mnt/my card\n")
            << qint64(6) * 1024;
        QTest::newRow("an error") << QStringLiteral("df: /sdcard/x: No such file or directory\n") << qint64(-1);
        QTest::newRow("headings only") << QStringLiteral("Filesystem 1K-blocks Used Available Use% Mounted on\n")
                                       << qint64(-1);
        QTest::newRow("old toolbox without percentages")
            << QStringLiteral("Filesystem Size Used Free Blksize\n/sdcard 12G 3G 9G 4096\n") << qint64(-1);
    }
    void dfAvailable()
    {
        QFETCH(QString, output);
        QFETCH(qint64, bytes);
        QCOMPARE(parseDfAvailable(output).value_or(-1), bytes);
    }
};

QTEST_GUILESS_MAIN(AdbListingParserTest)
#include "tst_adb_listing_parser.moc"
