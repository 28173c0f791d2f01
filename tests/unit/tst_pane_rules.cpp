#include "features/browser/pane_state.h"
#include "support/test_support.h"

#include <QTest>

using namespace tarnwick;

namespace {
FileEntry file(const QString &name, qint64 size = 0, std::optional<QDateTime> modified = std::nullopt)
{
    return {QStringLiteral("/p/") + name, name, false, FileLocation::computer, size, modified};
}
FileEntry folder(const QString &name)
{
    return {QStringLiteral("/p/") + name, name, true, FileLocation::computer, -1, std::nullopt};
}
QStringList names(const QList<FileEntry> &entries)
{
    QStringList out;
    for (const FileEntry &e : entries)
        out << e.name;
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
        // Input (see sorting()): folders Zeta, alpha; files b.jpg(30), a.JPG(10), .profile(20), notes.(20), Ärger.txt(5), C.tar.gz(40, no time)
        QTest::newRow("name asc") << int(SortKey::name) << true
                                  << L{"alpha", "Zeta", ".profile", "a.JPG", "b.jpg", "C.tar.gz", "notes.", "Ärger.txt"};
        QTest::newRow("name desc: folders still first")
            << int(SortKey::name) << false << L{"Zeta", "alpha", "Ärger.txt", "notes.", "C.tar.gz", "b.jpg", "a.JPG", ".profile"};
        QTest::newRow("size asc, ties by name") << int(SortKey::size) << true
                                                << L{"alpha", "Zeta", "Ärger.txt", "a.JPG", ".profile", "notes.", "b.jpg", "C.tar.gz"};
        QTest::newRow("size desc keeps folders first, reversed")
            << int(SortKey::size) << false << L{"Zeta", "alpha", "C.tar.gz", "b.jpg", "notes.", ".profile", "a.JPG", "Ärger.txt"};
        QTest::newRow("type: no extension first, JPG with jpg")
            << int(SortKey::type) << true << L{"alpha", "Zeta", ".profile", "notes.", "C.tar.gz", "a.JPG", "b.jpg", "Ärger.txt"};
        QTest::newRow("modified: missing time earliest")
            << int(SortKey::modified) << true << L{"alpha", "Zeta", "C.tar.gz", "b.jpg", "a.JPG", ".profile", "notes.", "Ärger.txt"};
    }

    void sorting()
    {
        QFETCH(int, key);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        const QDateTime t0 = QDateTime(QDate(2024, 1, 1), QTime(9, 0));
        const QList<FileEntry> input{
            file(QStringLiteral("b.jpg"), 30, t0.addSecs(1)),      file(QStringLiteral("a.JPG"), 10, t0.addSecs(2)),
            folder(QStringLiteral("Zeta")),                         file(QStringLiteral(".profile"), 20, t0.addSecs(3)),
            file(QStringLiteral("notes."), 20, t0.addSecs(4)),      folder(QStringLiteral("alpha")),
            file(QStringLiteral("Ärger.txt"), 5, t0.addSecs(5)),    file(QStringLiteral("C.tar.gz"), 40),
        };
        const QList<FileEntry> copy = input;
        QCOMPARE(names(sortEntries(input, static_cast<SortKey>(key), ascending)), expected);
        QCOMPARE(input, copy); // the input is not changed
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
        QTest::newRow("both placeholders") << "Trip {n} {name}" << "IMG_0003.JPG" << false << 3 << 2 << "Trip 03 IMG_0003.JPG";
        QTest::newRow("number only keeps suffix") << "{n}" << "b.tar.gz" << false << 10 << 2 << "10.gz";
        QTest::newRow("folder not split") << "{name}-{n}" << "my.folder" << true << 1 << 2 << "my.folder-01";
        QTest::newRow("leading dot is not a suffix") << "{name}_{n}" << ".profile" << false << 7 << 1 << ".profile_7";
        QTest::newRow("same name") << "{name}" << "x.txt" << false << 1 << 1 << "x.txt";
        QTest::newRow("repeated placeholders") << "{name}{name}{n}{n}" << "a.b" << false << 4 << 3 << "aa004004.b";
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
};

QTEST_GUILESS_MAIN(PaneRulesTest)
#include "tst_pane_rules.moc"
