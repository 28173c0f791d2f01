#include "features/browser/panes/entry_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick;

namespace {

QList<FileEntry> entriesNamed(const QStringList &names)
{
    QList<FileEntry> entries;
    for (const QString &name : names) {
        FileEntry entry;
        entry.name = name;
        entry.path = QStringLiteral("/home/u/") + name;
        entries.append(entry);
    }
    return entries;
}

QStringList rowNames(const EntryListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.data(model.index(row), EntryListModel::NameRole).toString();
    return names;
}

QStringList namesOf(const QList<FileEntry> &entries)
{
    QStringList names;
    for (const FileEntry &entry : entries)
        names << entry.name;
    return names;
}

} // namespace

// The pane's rows held as positions in the listing: what the view reads,
// what the pane acts on (entries()) and the signals between them agree.
class EntryListModelTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheGivenRows_data()
    {
        QTest::addColumn<QStringList>("listing");
        QTest::addColumn<QList<int>>("rows");
        // Empty: the same listing again (the same list, as a filter change hands it).
        QTest::addColumn<QStringList>("nextListing");
        QTest::addColumn<QList<int>>("nextRows");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("resets");
        QTest::addColumn<QStringList>("expected");

        const QStringList abcd { "a", "b", "c", "d" };
        QTest::newRow("a filter narrows at once") << abcd << QList<int> { 0, 1, 2, 3 } << QStringList()
                                                  << QList<int> { 1, 3 } << false << true << QStringList { "b", "d" };
        QTest::newRow("a filter widens back to every row")
            << abcd << QList<int> { 1, 3 } << QStringList() << QList<int> { 0, 1, 2, 3 } << false << true << abcd;
        QTest::newRow("the same rows again change nothing")
            << abcd << QList<int> { 1, 3 } << QStringList() << QList<int> { 1, 3 } << false << false
            << QStringList { "b", "d" };
        QTest::newRow("no row left") << abcd << QList<int> { 0, 2 } << QStringList() << QList<int> {} << false << true
                                     << QStringList {};
        QTest::newRow("a listing edited under a filter changes rows in place")
            << abcd << QList<int> { 1, 3 } << QStringList { "a", "b", "bb", "d", "e" } << QList<int> { 1, 2, 3 } << true
            << false << QStringList { "b", "bb", "d" };
        QTest::newRow("a listing edited under a filter loses a row")
            << abcd << QList<int> { 0, 1, 3 } << QStringList { "a", "c", "d" } << QList<int> { 0, 2 } << true << false
            << QStringList { "a", "d" };
        QTest::newRow("a listing edited without a filter")
            << QStringList { "a", "b", "c" } << QList<int> { 0, 1, 2 } << QStringList { "a", "c", "d" }
            << QList<int> { 0, 1, 2 } << true << false << QStringList { "a", "c", "d" };
    }

    void showsTheGivenRows()
    {
        QFETCH(QStringList, listing);
        QFETCH(QList<int>, rows);
        QFETCH(QStringList, nextListing);
        QFETCH(QList<int>, nextRows);
        QFETCH(bool, edited);
        QFETCH(bool, resets);
        QFETCH(QStringList, expected);

        EntryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<FileEntry> first = entriesNamed(listing);
        model.showRows(first, rows, {}, false);
        // Read once, so a copy made for the first rows is there to go stale.
        QCOMPARE(model.entries().size(), rows.size());

        const QList<FileEntry> next = nextListing.isEmpty() ? first : entriesNamed(nextListing);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy counted(&model, &EntryListModel::countChanged);
        model.showRows(next, nextRows, {}, edited);
        QCOMPARE(reset.size(), resets ? 1 : 0);
        QCOMPARE(counted.size(), rows.size() == nextRows.size() ? 0 : 1);
        QCOMPARE(rowNames(model), expected);
        QCOMPARE(namesOf(model.entries()), expected);
        QCOMPARE(model.count(), expected.size());
        for (int row = 0; row < expected.size(); ++row) {
            QCOMPARE(model.rowOf(QStringLiteral("/home/u/") + expected.at(row)), row);
            QCOMPARE(model.get(row).value(QStringLiteral("name")).toString(), expected.at(row));
        }

        // Editing in place again from here works on these rows.
        model.setEntries(entriesNamed({ "z" }), {});
        QCOMPARE(rowNames(model), QStringList { "z" });
    }

    // A new selection over the same rows touches only the rows whose mark
    // changed, and only their selected role.
    void selectionMarksOnlyChangedRows()
    {
        EntryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<FileEntry> listing = entriesNamed({ "a", "b", "c", "d", "e" });
        const QList<int> rows { 1, 2, 3, 4 };
        model.showRows(listing, rows, { QStringLiteral("/home/u/b"), QStringLiteral("/home/u/d") }, false);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.showRows(listing, rows, { QStringLiteral("/home/u/c"), QStringLiteral("/home/u/d") }, false);
        QCOMPARE(reset.size(), 0);
        QList<int> touched;
        for (const QList<QVariant> &signal : std::as_const(changed)) {
            QCOMPARE(signal.at(0).toModelIndex().row(), signal.at(1).toModelIndex().row());
            QCOMPARE(signal.at(2).value<QList<int>>(), QList<int> { EntryListModel::SelectedRole });
            touched << signal.at(0).toModelIndex().row();
        }
        QCOMPARE(touched, (QList<int> { 0, 1 }));
        QList<bool> marks;
        for (int row = 0; row < model.rowCount(); ++row)
            marks << model.data(model.index(row), EntryListModel::SelectedRole).toBool();
        QCOMPARE(marks, (QList<bool> { false, true, true, false }));
    }
};

QTEST_GUILESS_MAIN(EntryListModelTest)
#include "tst_entry_list_model.moc"
