#include "data/sync/sync_engine.h"
#include "support/test_support.h"

#include <QTest>

using namespace tarnwick;

namespace {

const QDateTime kToday(QDate(2024, 5, 2), QTime(10, 0));
const QDateTime kYesterday = kToday.addDays(-1);

// "name:size@time" for a file, "name/" for a folder. Times: "today",
// "yesterday", "today+{n}s", or none.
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
        const QString time = sizeAndTime.value(1);
        if (time == QLatin1String("today"))
            e.modified = kToday;
        else if (time == QLatin1String("yesterday"))
            e.modified = kYesterday;
        else if (time.startsWith(QLatin1String("today+")))
            e.modified = kToday.addSecs(time.mid(6).chopped(1).toInt());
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
        QTest::addColumn<bool>("caseInsensitive");
        // A new item by its name, a replacement as "{source} over {target}".
        QTest::addColumn<QStringList>("planned");
        QTest::addColumn<QStringList>("newerOnTarget");

        using L = QStringList;
        QTest::newRow("missing at the target") << L { "a.jpg:10@today" } << L {} << false << L { "a.jpg" } << L {};
        QTest::newRow("same size, source newer")
            << L { "a.jpg:2000@today" } << L { "a.jpg:2000@yesterday" } << false << L { "a.jpg over a.jpg" } << L {};
        QTest::newRow("other size, target older")
            << L { "a.jpg:5@today" } << L { "a.jpg:2000@yesterday" } << false << L { "a.jpg over a.jpg" } << L {};
        QTest::newRow("other size, target newer")
            << L { "a.jpg:2001@yesterday" } << L { "a.jpg:2000@today" } << false << L {} << L { "a.jpg" };
        QTest::newRow("same size, target newer")
            << L { "a.jpg:2000@yesterday" } << L { "a.jpg:2000@today" } << false << L {} << L {};
        QTest::newRow("same size and time")
            << L { "a.jpg:2000@today" } << L { "a.jpg:2000@today" } << false << L {} << L {};
        QTest::newRow("same size, no source time")
            << L { "a.jpg:2000" } << L { "a.jpg:2000@yesterday" } << false << L {} << L {};
        QTest::newRow("same size, no target time")
            << L { "a.jpg:2000@today" } << L { "a.jpg:2000" } << false << L {} << L {};
        QTest::newRow("other size, no target time")
            << L { "a.jpg:1@today" } << L { "a.jpg:2" } << false << L {} << L { "a.jpg" };
        QTest::newRow("other size, no source time")
            << L { "a.jpg:1" } << L { "a.jpg:2@yesterday" } << false << L {} << L { "a.jpg" };
        QTest::newRow("other size, no times") << L { "a.jpg:1" } << L { "a.jpg:2" } << false << L {} << L { "a.jpg" };
        // The phone lists 10:00 for a file saved at 10:00:50: within the
        // minute, which is newer cannot be told.
        QTest::newRow("other size, same minute")
            << L { "a.jpg:9@today+30s" } << L { "a.jpg:2@today" } << false << L {} << L { "a.jpg" };
        QTest::newRow("same size, same minute")
            << L { "a.jpg:2@today+30s" } << L { "a.jpg:2@today" } << false << L {} << L {};
        QTest::newRow("a minute later") << L { "a.jpg:2@today+60s" } << L { "a.jpg:2@today" } << false
                                        << L { "a.jpg over a.jpg" } << L {};
        // Two seconds apart across a minute's edge: the same file, as a copy
        // batch would skip it; three seconds apart it is newer.
        QTest::newRow("same size, 2 s later in the next minute")
            << L { "a.jpg:2@today+61s" } << L { "a.jpg:2@today+59s" } << false << L {} << L {};
        QTest::newRow("same size, 3 s later in the next minute")
            << L { "a.jpg:2@today+62s" } << L { "a.jpg:2@today+59s" } << false << L { "a.jpg over a.jpg" } << L {};
        QTest::newRow("folder present") << L { "DCIM/" } << L { "DCIM/" } << false << L {} << L {};
        QTest::newRow("folder missing") << L { "DCIM/" } << L { "Music/" } << false << L { "DCIM" } << L {};
        QTest::newRow("folder present as a file") << L { "DCIM/" } << L { "DCIM:5@yesterday" } << false << L {} << L {};
        QTest::newRow("file present as a folder") << L { "notes:5@today" } << L { "notes/" } << false << L {} << L {};
        QTest::newRow("names differ in case, case counts")
            << L { "Report.txt:3@today" } << L { "report.txt:3@yesterday" } << false << L { "Report.txt" } << L {};
        QTest::newRow("names differ in case, older target")
            << L { "Report.txt:3@today" } << L { "report.txt:3@yesterday" } << true
            << L { "Report.txt over report.txt" } << L {};
        QTest::newRow("names differ in case, newer target")
            << L { "Report.txt:9@yesterday" } << L { "report.txt:3@today" } << true << L {} << L { "Report.txt" };
        QTest::newRow("names differ in case, folder there")
            << L { "Report.txt:9@today" } << L { "REPORT.TXT/" } << true << L {} << L {};
        QTest::newRow("later namesake counts")
            << L { "a:3@today" } << L { "a:9@yesterday", "a:3@today" } << false << L {} << L {};
        QTest::newRow("source order kept") << L { "z:1", "Same/", "m:2@today", "same:4@today", "a:3", "n:8@yesterday" }
                                           << L { "Same/", "m:2@yesterday", "same:4@today", "a:3", "n:7@today" }
                                           << false << L { "z", "m over m" } << L { "n" };
        QTest::newRow("identical listings")
            << L { "x/", "a:1@today", "b:2" } << L { "x/", "a:1@today", "b:2" } << true << L {} << L {};
    }

    void plan()
    {
        QFETCH(QStringList, source);
        QFETCH(QStringList, target);
        QFETCH(bool, caseInsensitive);
        QFETCH(QStringList, planned);
        QFETCH(QStringList, newerOnTarget);
        const QList<FileEntry> sourceEntries = entries(source);
        const QList<FileEntry> targetEntries = entries(target);
        const SyncPlan result = SyncEngine::plan(sourceEntries, targetEntries, caseInsensitive);
        QStringList steps;
        for (const SyncStep &step : result.steps) {
            // The plan holds the listings' own entries, unchanged.
            QVERIFY(sourceEntries.contains(step.source));
            if (step.replaces) {
                QVERIFY(targetEntries.contains(*step.replaces));
                steps << step.source.name + QStringLiteral(" over ") + step.replaces->name;
            } else {
                steps << step.source.name;
            }
        }
        QCOMPARE(steps, planned);
        QStringList skipped;
        for (const FileEntry &e : result.newerOnTarget)
            skipped << e.name;
        QCOMPARE(skipped, newerOnTarget);
    }
};

QTEST_GUILESS_MAIN(SyncPlanTest)
#include "tst_sync_plan.moc"
