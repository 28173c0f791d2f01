#include "data/sides/folder_side.h"
#include "data/sides/folder_tree.h"
#include "features/browser/transfers/conflict_rules.h"

#include <QTest>

using namespace tarnwick;

namespace {

// "path" a folder when it ends in "/", "path:size" a file (size -1 unknown),
// "path@" a link.
ItemTree tree(const QStringList &items)
{
    ItemTree out;
    for (const QString &item : items) {
        if (item.endsWith(QLatin1Char('/')))
            out.insert(item.chopped(1), TreeItem { TreeItem::Kind::folder, -1 });
        else if (item.endsWith(QLatin1Char('@')))
            out.insert(item.chopped(1), TreeItem { TreeItem::Kind::link, -1 });
        else
            out.insert(item.section(QLatin1Char(':'), 0, 0),
                TreeItem { TreeItem::Kind::file, item.section(QLatin1Char(':'), 1).toLongLong() });
    }
    return out;
}

} // namespace

class TransferRulesTest : public QObject {
    Q_OBJECT
private slots:
    void keepBothTakesTheFirstFreeNumber_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<bool>("caseInsensitive");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file") << "a.txt" << false << QStringList { "a.txt" } << false << "a (1).txt";
        QTest::newRow("next free") << "a.txt" << false << QStringList { "a.txt", "a (1).txt", "a (3).txt" } << false
                                   << "a (2).txt";
        QTest::newRow("last dot only") << "x.tar.gz" << false << QStringList {} << false << "x.tar (1).gz";
        QTest::newRow("folder keeps its dot") << "my.dir" << true << QStringList { "my.dir" } << false << "my.dir (1)";
        QTest::newRow("leading dot is no extension")
            << ".profile" << false << QStringList {} << false << ".profile (1)";
        QTest::newRow("case ignored") << "a.txt" << false << QStringList { "A (1).TXT" } << true << "a (2).txt";
        QTest::newRow("case counts") << "a.txt" << false << QStringList { "A (1).TXT" } << false << "a (1).txt";
    }
    void keepBothTakesTheFirstFreeNumber()
    {
        QFETCH(QString, name);
        QFETCH(bool, isDir);
        QFETCH(QStringList, taken);
        QFETCH(bool, caseInsensitive);
        QFETCH(QString, expected);
        QCOMPARE(keepBothName(name, isDir, taken, caseInsensitive), expected);
    }

    void takenNameFollowsTheFolderCase()
    {
        const QList<FileEntry> present { { "/t/Photo.JPG", "Photo.JPG", false, FileLocation::computer, 3, {} } };
        QVERIFY(findTaken(present, "photo.jpg", true) == &present.first());
        QVERIFY(findTaken(present, "photo.jpg", false) == nullptr);
        QVERIFY(findTaken(present, "photo.jpeg", true) == nullptr);
    }

    void copyCheckedAgainstItsOriginal_data()
    {
        QTest::addColumn<QStringList>("original");
        QTest::addColumn<QStringList>("copy");
        QTest::addColumn<bool>("whole");
        const QStringList base { "d/", "d/a:5", "b:0" };
        QTest::newRow("same") << base << base << true;
        QTest::newRow("extra in the copy") << base << (base + QStringList { "new:1" }) << true;
        QTest::newRow("file missing") << base << QStringList { "d/", "b:0" } << false;
        QTest::newRow("size differs") << base << QStringList { "d/", "d/a:4", "b:0" } << false;
        QTest::newRow("size unknown on one side") << base << QStringList { "d/", "d/a:-1", "b:0" } << true;
        QTest::newRow("folder became a file") << base << QStringList { "d:0", "d/a:5", "b:0" } << false;
        QTest::newRow("link became anything") << QStringList { "l@" } << QStringList { "l/" } << true;
        QTest::newRow("link missing") << QStringList { "l@" } << QStringList {} << false;
    }
    void copyCheckedAgainstItsOriginal()
    {
        QFETCH(QStringList, original);
        QFETCH(QStringList, copy);
        QFETCH(bool, whole);
        QCOMPARE(treeCopied(tree(original), tree(copy)), whole);
    }

    void treeBytesCountsKnownFileSizes()
    {
        QCOMPARE(treeBytes(tree({ "d/", "d/a:5", "b:7", "c:-1", "l@" })), qint64(12));
        QCOMPARE(treeBytes(ItemTree {}), qint64(0));
    }

    // Each side spells its folders its own way: the phone's end in "/".
    void sidesMakeTheirOwnPaths()
    {
        const PhoneSide phone(nullptr, QStringLiteral("serial"));
        QCOMPARE(phone.parentFolder("/sdcard/DCIM/"), std::optional<QString>("/sdcard/"));
        QCOMPARE(phone.parentFolder("/sdcard/"), std::optional<QString>("/"));
        QCOMPARE(phone.parentFolder("/"), std::optional<QString>("/"));
        QCOMPARE(phone.childPath("/sdcard/", "a b"), QString("/sdcard/a b"));
        QCOMPARE(phone.siblingPath("/sdcard/DCIM/x.jpg", "y.jpg"), QString("/sdcard/DCIM/y.jpg"));
        QCOMPARE(phone.siblingPath("/top", "other"), QString("/other"));
        QCOMPARE(phone.folderPath("/sdcard/DCIM"), QString("/sdcard/DCIM/"));
        QStringList crumbs;
        for (const FolderSide::Crumb &crumb : phone.crumbs("/sdcard/DCIM/"))
            crumbs << crumb.name + "=" + crumb.path;
        QCOMPARE(crumbs, (QStringList { "/=/", "sdcard=/sdcard/", "DCIM=/sdcard/DCIM/" }));

        const ComputerSide computer(nullptr);
        QCOMPARE(computer.parentFolder("/home/me"), std::optional<QString>("/home"));
        QCOMPARE(computer.parentFolder("/"), std::nullopt);
        QCOMPARE(computer.childPath("/home/me", "new"), QString("/home/me/new"));
        QCOMPARE(computer.siblingPath("/home/me/a.txt", "b.txt"), QString("/home/me/b.txt"));
        crumbs.clear();
        for (const FolderSide::Crumb &crumb : computer.crumbs("/home/me"))
            crumbs << crumb.name + "=" + crumb.path;
        QCOMPARE(crumbs, (QStringList { "/=/", "home=/home", "me=/home/me" }));
    }
};

QTEST_GUILESS_MAIN(TransferRulesTest)
#include "tst_transfer_rules.moc"
