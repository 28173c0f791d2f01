#include "core/models/entry_order.h"
#include "core/models/path_text.h"
#include "features/browser/panes/pane_state.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <limits>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
FileEntry file(const QString &name, qint64 size = 0, std::optional<QDateTime> modified = std::nullopt)
{
    return { QStringLiteral("/p/") + name, name, false, FileLocation::computer, size, modified };
}
FileEntry folder(const QString &name)
{
    return { QStringLiteral("/p/") + name, name, true, FileLocation::computer, -1, std::nullopt };
}
QStringList names(const QList<FileEntry> &entries)
{
    QStringList out;
    for (const FileEntry &e : entries)
        out << e.name;
    return out;
}
// The pane's order written out plainly, one conversion per comparison.
bool plainlyBefore(const FileEntry &a, const FileEntry &b, SortKey key, bool ascending)
{
    if (a.isDir != b.isDir)
        return a.isDir;
    int c = 0;
    switch (key) {
    case SortKey::name:
        break;
    case SortKey::size:
        c = a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
        break;
    case SortKey::modified: {
        // No time is earlier than every time.
        const qint64 none = std::numeric_limits<qint64>::min();
        const qint64 x = a.modified ? a.modified->toMSecsSinceEpoch() : none;
        const qint64 y = b.modified ? b.modified->toMSecsSinceEpoch() : none;
        c = x < y ? -1 : (x > y ? 1 : 0);
        break;
    }
    case SortKey::type:
        c = QString::compare(extensionOf(a.name), extensionOf(b.name), Qt::CaseSensitive);
        break;
    }
    if (c == 0)
        c = QString::compare(a.name.toLower(), b.name.toLower(), Qt::CaseSensitive);
    return ascending ? c < 0 : c > 0;
}

// Names that share long beginnings, are beginnings of each other, differ only
// in case, change length when lower-cased, or lie outside the BMP; times of
// every kind around a clock change, and none.
QList<FileEntry> awkwardEntries()
{
    const QStringList stems {
        QStringLiteral("a"),
        QStringLiteral("A"),
        QStringLiteral("ab"),
        QStringLiteral("abc"),
        QStringLiteral("abcd"),
        QStringLiteral("abcde"),
        QStringLiteral("ABCDE.JPG"),
        QStringLiteral("IMG_20240101_120000.jpg"),
        QStringLiteral("img_20240101_120001.JPG"),
        QStringLiteral("İstanbul.txt"),
        QStringLiteral("istanbul.TXT"),
        QStringLiteral("Ärger.tar.gz"),
        QStringLiteral("ärger.Gz"),
        QStringLiteral(".profile"),
        QStringLiteral("notes."),
        QStringLiteral("ΣΊΣΥΦΟΣ.Md"),
        QString::fromUtf8("\xf0\x9f\x93\xb7 photo.png"),
        QStringLiteral("\uffe0wide"),
        QStringLiteral("_under"),
        QStringLiteral("Z"),
        QStringLiteral("[x]"),
        QStringLiteral("file.İX"),
    };
    QRandomGenerator random(7);
    const QDateTime change(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC);
    QList<FileEntry> entries;
    for (int i = 0; i < 600; ++i) {
        const QString name
            = stems.at(random.bounded(int(stems.size()))) + (i % 3 ? QString() : QString::number(i % 17));
        const bool dir = random.bounded(6) == 0;
        const QDateTime at = change.addSecs(qint64(random.bounded(6 * 3600)) - 3 * 3600);
        std::optional<QDateTime> modified;
        switch (random.bounded(5)) {
        case 0:
            modified
                = QDateTime::fromMSecsSinceEpoch(at.toMSecsSinceEpoch()); // local, either reading of a repeated hour
            break;
        case 1:
            modified = QDateTime(at.date(), at.time()); // local wall-clock time
            break;
        case 2:
            modified = at.toOffsetFromUtc(3600 * (random.bounded(5) - 2));
            break;
        case 3:
            modified = at;
            break;
        default:
            break;
        }
        entries.append({ QStringLiteral("/p/") + name, name, dir, FileLocation::device,
            dir ? -1 : qint64(random.bounded(4)), modified });
    }
    return entries;
}

QStringList paths(QList<FileEntry> entries)
{
    QStringList out;
    for (const FileEntry &e : entries)
        out << e.path + (e.modified ? e.modified->toString(Qt::ISODateWithMs) : QString());
    out.sort();
    return out;
}

} // namespace

class PaneRulesTest : public QObject {
    Q_OBJECT
private slots:
    void sorting_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        using L = QStringList;
        // Input (see sorting()): folders Zeta, alpha; files b.jpg(30), a.JPG(10), .profile(20), notes.(20),
        // Ärger.txt(5), C.tar.gz(40, no time)
        QTest::newRow("name asc") << int(SortKey::name) << true
                                  << L { "alpha", "Zeta", ".profile", "a.JPG", "b.jpg", "C.tar.gz", "notes.",
                                         "Ärger.txt" };
        QTest::newRow("name desc: folders still first")
            << int(SortKey::name) << false
            << L { "Zeta", "alpha", "Ärger.txt", "notes.", "C.tar.gz", "b.jpg", "a.JPG", ".profile" };
        QTest::newRow("size asc, ties by name")
            << int(SortKey::size) << true
            << L { "alpha", "Zeta", "Ärger.txt", "a.JPG", ".profile", "notes.", "b.jpg", "C.tar.gz" };
        QTest::newRow("size desc keeps folders first, reversed")
            << int(SortKey::size) << false
            << L { "Zeta", "alpha", "C.tar.gz", "b.jpg", "notes.", ".profile", "a.JPG", "Ärger.txt" };
        QTest::newRow("type: no extension first, JPG with jpg")
            << int(SortKey::type) << true
            << L { "alpha", "Zeta", ".profile", "notes.", "C.tar.gz", "a.JPG", "b.jpg", "Ärger.txt" };
        QTest::newRow("modified: missing time earliest")
            << int(SortKey::modified) << true
            << L { "alpha", "Zeta", "C.tar.gz", "b.jpg", "a.JPG", ".profile", "notes.", "Ärger.txt" };
    }

    void sorting()
    {
        QFETCH(int, key);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        const QDateTime t0 = QDateTime(QDate(2024, 1, 1), QTime(9, 0));
        const QList<FileEntry> input {
            file(QStringLiteral("b.jpg"), 30, t0.addSecs(1)),
            file(QStringLiteral("a.JPG"), 10, t0.addSecs(2)),
            folder(QStringLiteral("Zeta")),
            file(QStringLiteral(".profile"), 20, t0.addSecs(3)),
            file(QStringLiteral("notes."), 20, t0.addSecs(4)),
            folder(QStringLiteral("alpha")),
            file(QStringLiteral("Ärger.txt"), 5, t0.addSecs(5)),
            file(QStringLiteral("C.tar.gz"), 40),
        };
        const QList<FileEntry> copy = input;
        QCOMPARE(names(sortEntries(input, static_cast<SortKey>(key), ascending)), expected);
        QCOMPARE(input, copy); // the input is not changed
    }

    // Every key and direction on names and times that a shortcut could get
    // wrong: each entry is kept, and no neighbour pair is out of order.
    void orderMatchesPlainComparison_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("ascending");
        for (const SortKey key : { SortKey::name, SortKey::size, SortKey::modified, SortKey::type }) {
            for (const bool ascending : { true, false })
                QTest::addRow("key %d %s", int(key), ascending ? "asc" : "desc") << int(key) << ascending;
        }
    }
    void orderMatchesPlainComparison()
    {
        QFETCH(int, key);
        QFETCH(bool, ascending);
        const Zone inZone("Europe/Berlin");
        const SortKey sortKey = static_cast<SortKey>(key);
        const QList<FileEntry> input = awkwardEntries();
        QList<FileEntry> moved = input;
        for (const QList<FileEntry> &sorted :
            { sortEntries(input, sortKey, ascending), sortEntries(std::move(moved), sortKey, ascending) }) {
            QCOMPARE(paths(sorted), paths(input));
            for (qsizetype i = 1; i < sorted.size(); ++i) {
                QVERIFY2(!plainlyBefore(sorted.at(i), sorted.at(i - 1), sortKey, ascending),
                    qPrintable(describe(sorted.at(i - 1)) + QStringLiteral(" / ") + describe(sorted.at(i))));
            }
            QCOMPARE(sortEntries(sorted, sortKey, ascending), sorted); // already in order: kept as it is
        }
    }

    // Rows equal under the key and the name (names differing only in case,
    // the same name at several times) keep the order they came in, in every
    // key and direction; by name upwards the pane shows the listing order.
    void equalRowsKeepTheirOrder_data() { orderMatchesPlainComparison_data(); }
    void equalRowsKeepTheirOrder()
    {
        QFETCH(int, key);
        QFETCH(bool, ascending);
        const Zone inZone("Europe/Berlin");
        const SortKey sortKey = static_cast<SortKey>(key);
        const QList<FileEntry> input = awkwardEntries();
        QList<FileEntry> expected = input;
        std::stable_sort(expected.begin(), expected.end(),
            [&](const FileEntry &a, const FileEntry &b) { return plainlyBefore(a, b, sortKey, ascending); });
        QCOMPARE(sortEntries(input, sortKey, ascending), expected);
        QCOMPARE(sortEntries(QList<FileEntry>(input), sortKey, ascending), expected);
        if (sortKey == SortKey::name && ascending)
            QCOMPARE(sortByNameFoldersFirst(input), expected);
    }

    // The listing order is stable: entries equal under it keep their order;
    // whether they come shuffled, as a few sorted runs (ls sorts by byte
    // value), or sorted already.
    void listingOrderIsStable_data()
    {
        QTest::addColumn<int>("arrival");
        QTest::newRow("shuffled") << 0;
        QTest::newRow("by byte value") << 1;
        QTest::newRow("in order") << 2;
    }
    void listingOrderIsStable()
    {
        QFETCH(int, arrival);
        QList<FileEntry> input = awkwardEntries();
        if (arrival == 1) {
            std::stable_sort(input.begin(), input.end(), [](const FileEntry &a, const FileEntry &b) {
                return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
            });
        } else if (arrival == 2) {
            std::stable_sort(input.begin(), input.end(), nameOrderLess);
        }
        QList<FileEntry> expected = input;
        std::stable_sort(expected.begin(), expected.end(), nameOrderLess);
        QCOMPARE(sortByNameFoldersFirst(input), expected);
    }

    // Sort keys lower-case names as QString::toLower() does, for every
    // letter of the Basic Multilingual Plane (alone and between ASCII) and
    // for names beyond it.
    void sortKeysLowerCaseAsQString()
    {
        SortTexts texts;
        const auto same = [&texts](const QString &name) {
            const SortTexts::Key ours = texts.addLowered(name);
            return texts.compare(ours, texts.add(name.toLower())) == 0;
        };
        for (char32_t c = 0x80; c <= 0xffff; ++c) {
            if (QChar::isSurrogate(c))
                continue;
            const QString alone { QChar(char16_t(c)) };
            QVERIFY2(same(alone) && same(QStringLiteral("Ab") + alone + QStringLiteral("CD")),
                qPrintable(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
        }
        for (const char32_t c : { U'\U00010400', U'\U0001E900', U'\U0001F600' }) {
            const QString name = QStringLiteral("IMG ") + QString::fromUcs4(&c, 1) + QStringLiteral("Ä.JPG");
            QVERIFY2(same(name), qPrintable(name));
        }
    }

    void extensions()
    {
        QCOMPARE(extensionOf(QStringLiteral("a.tar.gz")), QStringLiteral("gz"));
        QCOMPARE(extensionOf(QStringLiteral(".profile")), QString());
        QCOMPARE(extensionOf(QStringLiteral("notes.")), QString());
        QCOMPARE(extensionOf(QStringLiteral("IMG.JPG")), QStringLiteral("jpg"));
    }

    void batchNames_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both placeholders") << "Trip {n} {name}"
                                           << "IMG_0003.JPG" << false << 3 << 2 << "Trip 03 IMG_0003.JPG";
        QTest::newRow("number only keeps suffix") << "{n}"
                                                  << "b.tar.gz" << false << 10 << 2 << "10.gz";
        QTest::newRow("folder not split") << "{name}-{n}"
                                          << "my.folder" << true << 1 << 2 << "my.folder-01";
        QTest::newRow("leading dot is not a suffix") << "{name}_{n}"
                                                     << ".profile" << false << 7 << 1 << ".profile_7";
        QTest::newRow("same name") << "{name}"
                                   << "x.txt" << false << 1 << 1 << "x.txt";
        QTest::newRow("repeated placeholders") << "{name}{name}{n}{n}"
                                               << "a.b" << false << 4 << 3 << "aa004004.b";
    }

    void batchNames()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(bool, isDir);
        QFETCH(int, number);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(buildBatchName(pattern, name, isDir, number, width), expected);
    }

    void sizes_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("just below a KB") << qint64(1023) << "1023 B";
        QTest::newRow("one and a half KB") << qint64(1536) << "1.5 KB";
        QTest::newRow("unit chosen before rounding") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("GB") << qint64(5) * 1024 * 1024 * 1024 << "5.0 GB";
        QTest::newRow("stops at TB") << qint64(5) * 1024 * 1024 * 1024 * 1024 * 1024 << "5120.0 TB";
        QTest::newRow("no size") << qint64(-1) << "";
    }

    void sizes()
    {
        QFETCH(qint64, size);
        QFETCH(QString, expected);
        QCOMPARE(humanSize(file(QStringLiteral("f"), size)), expected);
        QCOMPARE(humanSize(folder(QStringLiteral("d"))), QString());
    }

    // Phone paths: the parent a move or a temporary copy lands in, and the
    // name a copy takes.
    void posixPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("name");
        QTest::newRow("file") << "/sdcard/DCIM/a.jpg"
                              << "/sdcard/DCIM"
                              << "a.jpg";
        QTest::newRow("top level") << "/sdcard"
                                   << "/"
                                   << "sdcard";
        QTest::newRow("root") << "/"
                              << "/"
                              << "";
        QTest::newRow("blanks kept") << "/sdcard/ a  b "
                                     << "/sdcard"
                                     << " a  b ";
        QTest::newRow("bare name") << "a.txt"
                                   << "/"
                                   << "a.txt";
    }

    void posixPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, parent);
        QFETCH(QString, name);
        QCOMPARE(posixParentPath(path), parent);
        QCOMPARE(posixFileName(path), name);
        QCOMPARE(posixFileName(path + QLatin1Char('/')), name);
    }

    // What a row shows of a phone name: one line, every character accounted
    // for; letters outside the basic plane stay whole.
    void visibleNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral(" a  b.txt ") << QStringLiteral(" a  b.txt ");
        QTest::newRow("newline and tab") << QStringLiteral("new\nline\t.txt")
                                         << QStringLiteral("new\u21B5line\u2192.txt");
        QTest::newRow("escape and delete") << QStringLiteral("a\x1b\x7f") << QStringLiteral("a\uFFFD\uFFFD");
        QTest::newRow("bytes not UTF-8") << QString(QStringLiteral("bad") + QChar(0xdcff) + QChar(0xdcfe))
                                         << QStringLiteral("bad\uFFFD\uFFFD");
        QTest::newRow("emoji kept") << QString::fromUtf8("\xf0\x9f\x93\xb7.jpg")
                                    << QString::fromUtf8("\xf0\x9f\x93\xb7.jpg");
    }

    void visibleNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(visibleName(name), shown);
    }
};

QTEST_GUILESS_MAIN(PaneRulesTest)
#include "tst_pane_rules.moc"
