#include "data/sync/sync_engine.h"

#include "support/test_support.h"

#include <QTest>

using namespace tarnwick;

namespace {

const QDateTime kToday(QDate(2024, 5, 2), QTime(10, 0));
const QDateTime kYesterday = kToday.addDays(-1);

// "name:size@time" for a file ("-" for no time), "name/" for a folder.
FileEntry entry(const QString &spec)
{
    FileEntry e;
    e.location = FileLocation::computer;
    if (spec.endsWith(QLatin1Char('/'))) {
        e.name = spec.chopped(1);
        e.isDir = true;
    } else {
        const QStringList parts = spec.split(QLatin1Char(':'));
        e.name = parts.at(0);
        const QStringList sizeAndTime = parts.at(1).split(QLatin1Char('@'));
        e.size = sizeAndTime.at(0).toLongLong();
        const QString time = sizeAndTime.value(1, QStringLiteral("-"));
        if (time == QLatin1String("today"))
            e.modified = kToday;
        else if (time == QLatin1String("yesterday"))
            e.modified = kYesterday;
    }
    e.path = QStringLiteral("/src/") + e.name;
    return e;
}

QList<FileEntry> entries(const QStringList &specs)
{
    QList<FileEntry> list;
    for (const QString &spec : specs)
        list << entry(spec);
    return list;
}

} // namespace

class SyncPlanTest : public QObject {
    Q_OBJECT
private slots:
    void plan_data()
    {
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<QStringList>("target");
        QTest::addColumn<QStringList>("planned");

        QTest::newRow("missing at the target") << QStringList{"a.jpg:10@today"} << QStringList{} << QStringList{"a.jpg"};
        QTest::newRow("same size, source newer") << QStringList{"a.jpg:2000@today"} << QStringList{"a.jpg:2000@yesterday"}
                                                 << QStringList{"a.jpg"};
        QTest::newRow("same size, target later") << QStringList{"a.jpg:2000@yesterday"} << QStringList{"a.jpg:2000@today"}
                                                 << QStringList{};
        QTest::newRow("same size and time") << QStringList{"a.jpg:2000@today"} << QStringList{"a.jpg:2000@today"}
                                            << QStringList{};
        QTest::newRow("same size, no source time") << QStringList{"a.jpg:2000"} << QStringList{"a.jpg:2000@yesterday"}
                                                   << QStringList{};
        QTest::newRow("same size, no target time") << QStringList{"a.jpg:2000@today"} << QStringList{"a.jpg:2000"}
                                                   << QStringList{};
        QTest::newRow("other size, target newer") << QStringList{"a.jpg:2001@yesterday"} << QStringList{"a.jpg:2000@today"}
                                                  << QStringList{"a.jpg"};
        QTest::newRow("other size, no times") << QStringList{"a.jpg:1"} << QStringList{"a.jpg:2"} << QStringList{"a.jpg"};
        QTest::newRow("folder present") << QStringList{"DCIM/"} << QStringList{"DCIM/"} << QStringList{};
        QTest::newRow("folder missing") << QStringList{"DCIM/"} << QStringList{"Music/"} << QStringList{"DCIM"};
        QTest::newRow("folder present as a file") << QStringList{"DCIM/"} << QStringList{"DCIM:5@today"} << QStringList{};
        // A folder at the target has size -1: a file of that name always differs.
        QTest::newRow("file present as a folder") << QStringList{"notes:5@today"} << QStringList{"notes/"}
                                                  << QStringList{"notes"};
        QTest::newRow("names are case-sensitive") << QStringList{"A.txt:3@today"} << QStringList{"a.txt:3@today"}
                                                  << QStringList{"A.txt"};
        QTest::newRow("later namesake counts") << QStringList{"a:3@today"} << QStringList{"a:9@today", "a:3@today"}
                                               << QStringList{};
        QTest::newRow("source order kept")
            << QStringList{"z:1", "Same/", "m:2@today", "same:4@today", "a:3"}
            << QStringList{"Same/", "m:2@yesterday", "same:4@today", "a:3"} << QStringList{"z", "m"};
        QTest::newRow("identical listings") << QStringList{"x/", "a:1@today", "b:2"} << QStringList{"x/", "a:1@today", "b:2"}
                                            << QStringList{};
    }

    void plan()
    {
        QFETCH(QStringList, source);
        QFETCH(QStringList, target);
        QFETCH(QStringList, planned);
        const QList<FileEntry> sourceEntries = entries(source);
        const QList<FileEntry> result = SyncEngine::plan(sourceEntries, entries(target));
        QStringList names;
        for (const FileEntry &e : result) {
            names << e.name;
            // The planned entries are the source's own, unchanged.
            QVERIFY(sourceEntries.contains(e));
        }
        QCOMPARE(names, planned);
    }
};

QTEST_GUILESS_MAIN(SyncPlanTest)
#include "tst_sync_plan.moc"
