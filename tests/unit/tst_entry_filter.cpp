#include "features/browser/filter/entry_filter.h"

#include <QRandomGenerator>
#include <QTest>

using namespace tarnwick;

namespace {

QList<FileEntry> entriesNamed(const QStringList &names)
{
    QList<FileEntry> entries;
    for (const QString &name : names) {
        FileEntry entry;
        entry.name = name;
        entry.path = QStringLiteral("/sdcard/DCIM/") + name;
        entry.location = FileLocation::device;
        entries.append(entry);
    }
    return entries;
}

QStringList namesOf(const QList<FileEntry> &entries)
{
    QStringList names;
    for (const FileEntry &entry : entries)
        names << entry.name;
    return names;
}

// The rule written the plain way: every name composed and case-folded anew.
QStringList reference(const QStringList &names, const QString &text, bool showHidden)
{
    const QString needle = text.normalized(QString::NormalizationForm_C).toCaseFolded();
    QStringList shown;
    for (const QString &name : names) {
        if (name.startsWith(QLatin1Char('.')) && (!showHidden || name == QLatin1String(".AndroidTarnwickTrash")))
            continue;
        if (name.normalized(QString::NormalizationForm_C).toCaseFolded().contains(needle))
            shown << name;
    }
    return shown;
}

} // namespace

class EntryFilterTest : public QObject {
    Q_OBJECT
private slots:
    void showsMatchingNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("showHidden");
        QTest::addColumn<QStringList>("expected");

        const QStringList photos { "IMG_20240101.jpg", "img_2023.JPG", "Report 2024.pdf", "notes.txt", ".nomedia" };
        QTest::newRow("empty text shows every listed name")
            << photos << "" << false
            << QStringList { "IMG_20240101.jpg", "img_2023.JPG", "Report 2024.pdf", "notes.txt" };
        QTest::newRow("substring anywhere")
            << photos << "2024" << false << QStringList { "IMG_20240101.jpg", "Report 2024.pdf" };
        QTest::newRow("case does not matter")
            << photos << "jPg" << false << QStringList { "IMG_20240101.jpg", "img_2023.JPG" };
        QTest::newRow("no match") << photos << "xyz" << false << QStringList {};
        QTest::newRow("blanks are part of the text") << photos << "t 2" << false << QStringList { "Report 2024.pdf" };
        QTest::newRow("hidden names only when shown")
            << photos << "no" << true << QStringList { "notes.txt", ".nomedia" };
        QTest::newRow("hidden names stay out when filtered") << photos << "no" << false << QStringList { "notes.txt" };
        QTest::newRow("the trash folder never shows") << QStringList { ".AndroidTarnwickTrash", ".thumbnails", "DCIM" }
                                                      << "" << true << QStringList { ".thumbnails", "DCIM" };
        QTest::newRow("a dot inside a name hides nothing")
            << QStringList { "a.b", "..", "x." } << "" << false << QStringList { "a.b", "x." };
        QTest::newRow("umlauts fold") << QStringList { "Ärger.txt", "ärmel.txt", "arm.txt" } << "är" << false
                                      << QStringList { "Ärger.txt", "ärmel.txt" };
        QTest::newRow("capital typed, small stored")
            << QStringList { "Österreich", "ost" } << "ÖS" << false << QStringList { "Österreich" };
        // "A" followed by a combining diaeresis, as some systems store names.
        QTest::newRow("decomposed names match composed text")
            << QStringList { QStringLiteral("A\u0308pfel.jpg"), "Apfel.jpg" } << QStringLiteral("\u00e4p") << false
            << QStringList { QStringLiteral("A\u0308pfel.jpg") };
        QTest::newRow("Greek final sigma folds")
            << QStringList { "ΟΔΟΣ.txt", "οδος.txt" } << "οδος" << false << QStringList { "ΟΔΟΣ.txt", "οδος.txt" };
        QTest::newRow("beyond the BMP") << QStringList { QStringLiteral("\U0001F600 party.mp4"), "plain.mp4" }
                                        << QStringLiteral("\U0001F600") << false
                                        << QStringList { QStringLiteral("\U0001F600 party.mp4") };
    }

    void showsMatchingNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, text);
        QFETCH(bool, showHidden);
        QFETCH(QStringList, expected);
        EntryFilter filter;
        filter.update(entriesNamed(names), text, showHidden);
        QCOMPARE(namesOf(filter.shown()), expected);
        QCOMPARE(expected, reference(names, text, showHidden));
        for (const QString &name : names)
            QCOMPARE(filter.shows(name), expected.contains(name));
    }

    // Typing and deleting one character at a time, anywhere in the text,
    // changing the listing and the hidden choice in between, always gives
    // what the plain rule gives.
    void typingMatchesAFreshFilter()
    {
        QRandomGenerator random(7);
        const QString alphabet = QStringLiteral("aAbB2024._ äÄöß");
        auto randomName = [&] {
            QString name;
            const int length = 1 + random.bounded(12);
            for (int i = 0; i < length; ++i)
                name += alphabet.at(random.bounded(alphabet.size()));
            return name;
        };
        QStringList names;
        for (int i = 0; i < 400; ++i)
            names << randomName();
        QList<FileEntry> entries = entriesNamed(names);
        EntryFilter filter;
        bool showHidden = false;
        QString text;
        for (int step = 0; step < 600; ++step) {
            const int action = random.bounded(12);
            if (action < 4) {
                text += alphabet.at(random.bounded(alphabet.size()));
            } else if (action < 8) {
                text.chop(1);
            } else if (action == 8) {
                text.insert(random.bounded(text.size() + 1), alphabet.at(random.bounded(alphabet.size())));
            } else if (action == 9) {
                if (!text.isEmpty())
                    text.remove(random.bounded(text.size()), 1);
            } else if (action == 10) {
                showHidden = !showHidden;
            } else {
                // Names folded by a worker arrive late: those of the listing
                // before are dropped, those of the current one taken.
                const QList<FileEntry> before = entries;
                names.replace(random.bounded(names.size()), randomName());
                entries = entriesNamed(names);
                filter.update(entries, text, showHidden);
                filter.adoptFolded(before, EntryFilter::foldNames(before));
                if (random.bounded(2) == 0)
                    filter.adoptFolded(entries, EntryFilter::foldNames(entries));
            }
            filter.update(entries, text, showHidden);
            const QStringList expected = reference(names, text, showHidden);
            QCOMPARE(namesOf(filter.shown()), expected);
            QCOMPARE(filter.total(), reference(names, QString(), showHidden).size());
            QCOMPARE(filter.showsAll(), expected.size() == names.size());
            QStringList atRows;
            for (const int row : filter.rows())
                atRows << names.at(row);
            QCOMPARE(atRows, expected);
            const QString needle = text.normalized(QString::NormalizationForm_C).toCaseFolded();
            int typeAhead = -1;
            for (int row = 0; !needle.isEmpty() && row < expected.size(); ++row) {
                if (row == 0)
                    typeAhead = 0;
                if (expected.at(row).normalized(QString::NormalizationForm_C).toCaseFolded().startsWith(needle)) {
                    typeAhead = row;
                    break;
                }
            }
            QCOMPARE(filter.typeAheadRow(), typeAhead);
        }
    }

    // A long text typed one key at a time, at its end or at its front, then
    // deleted back: each step shows what the plain rule shows, also past the
    // number of earlier texts the filter keeps.
    void longTextTypedAndDeleted()
    {
        const QString full = QStringLiteral("ab").repeated(14);
        QStringList names;
        for (int cut = 0; cut <= full.size(); cut += 3)
            names << QStringLiteral("x") + full.left(cut) + QStringLiteral(".txt");
        names << QStringLiteral("AB").repeated(14) << QStringLiteral("ba").repeated(14);
        const QList<FileEntry> entries = entriesNamed(names);
        for (const bool atFront : { false, true }) {
            QStringList texts;
            for (qsizetype n = 1; n <= full.size(); ++n)
                texts << (atFront ? full.right(n) : full.left(n));
            for (qsizetype n = full.size() - 1; n >= 0; --n)
                texts << (atFront ? full.right(n) : full.left(n));
            EntryFilter filter;
            for (const QString &text : std::as_const(texts)) {
                filter.update(entries, text, false);
                QCOMPARE(namesOf(filter.shown()), reference(names, text, false));
            }
        }
    }

    void typeAheadPrefersANameThatStartsWithTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row");
        QTest::newRow("a name starts with it") << "2024" << 1;
        QTest::newRow("case folded") << "img" << 1;
        QTest::newRow("only inside names: the first match") << "port" << 0;
        QTest::newRow("no text") << "" << -1;
        QTest::newRow("no rows") << "zzz" << -1;
    }

    void typeAheadPrefersANameThatStartsWithTheText()
    {
        QFETCH(QString, text);
        QFETCH(int, row);
        EntryFilter filter;
        filter.update(entriesNamed({ "old IMG.jpg", "IMG_2024.jpg", "2024 trip", "report.txt" }), text, false);
        QCOMPARE(filter.typeAheadRow(), row);
    }
};

QTEST_GUILESS_MAIN(EntryFilterTest)
#include "tst_entry_filter.moc"
