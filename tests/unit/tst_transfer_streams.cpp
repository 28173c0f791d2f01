#include "data/adb/transfer_streams.h"

#include <QSet>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::adb;

namespace {

std::deque<StreamUnit> filesNamed(int count, int nameLength, qint64 size)
{
    std::deque<StreamUnit> units;
    for (int i = 0; i < count; ++i) {
        QString name = QStringLiteral("%1-").arg(i);
        name += QString(std::max<qsizetype>(0, nameLength - name.size()), QLatin1Char('x'));
        units.push_back({ QStringLiteral("/sdcard/DCIM/") + name, name, size + i % 7, false });
    }
    return units;
}

} // namespace

class TransferStreamsTest : public QObject {
    Q_OBJECT

private slots:
    void commandLineStaysWithinItsBudget_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<int>("budget");
        QTest::newRow("many short names") << 50000 << 12 << 30000;
        QTest::newRow("long names") << 3000 << 255 << 30000;
        QTest::newRow("names near the budget") << 20 << 14000 << 30000;
        QTest::newRow("a name longer than the budget") << 5 << 40000 << 30000;
        QTest::newRow("the default budget") << 50000 << 60 << int(kCommandLineBudget);
        QTest::newRow("two files") << 2 << 8 << 30000;
    }

    // Whatever the names, every command line fits (or holds one name only),
    // and every file is taken once.
    void commandLineStaysWithinItsBudget()
    {
        QFETCH(int, count);
        QFETCH(int, nameLength);
        QFETCH(int, budget);
        std::deque<StreamUnit> units = filesNamed(count, nameLength, 3000);
        orderForStreams(units);
        const QStringList fixedWords { QStringLiteral("/usr/bin/adb"), QStringLiteral("-s"),
            QStringLiteral("127.0.0.1:40000"), QStringLiteral("pull"), QStringLiteral("-a"),
            QStringLiteral("/home/u/Pictures/.tarnwick-partial-DCIM-123456") };
        const StreamShare share = shareFor(units, kTransferStreams, commandLength(fixedWords), budget);
        QSet<QString> taken;
        int runs = 0;
        while (!units.empty()) {
            const QList<StreamUnit> run = takeRun(units, share);
            QVERIFY(!run.isEmpty());
            ++runs;
            QStringList words = fixedWords;
            for (const StreamUnit &unit : run) {
                words << unit.source;
                QVERIFY2(!taken.contains(unit.source), qPrintable(unit.source.left(40)));
                taken.insert(unit.source);
            }
            if (run.size() > 1)
                QVERIFY2(commandLength(words) <= budget, qPrintable(QString::number(commandLength(words))));
        }
        QCOMPARE(taken.size(), count);
        // Enough runs to keep every stream busy, never one a file for short names.
        if (count >= 2 * kTransferStreams)
            QVERIFY2(runs >= 2 * kTransferStreams, qPrintable(QString::number(runs)));
        if (nameLength < 100 && count > 1000)
            QVERIFY2(runs < count / 10, qPrintable(QString::number(runs)));
    }

    // Folders first and alone (their size is unknown), then the biggest files,
    // a file as big as a run's share alone in its run.
    void bigFirstAndFoldersAlone()
    {
        std::deque<StreamUnit> units = filesNamed(12, 10, 100);
        units.push_back({ QStringLiteral("/sdcard/A/sub"), QStringLiteral("sub"), -1, true });
        units.push_back({ QStringLiteral("/sdcard/A/film.mp4"), QStringLiteral("film.mp4"), 1'000'000, false });
        orderForStreams(units);
        const StreamShare share = shareFor(units, 3, 40);
        const QList<StreamUnit> first = takeRun(units, share);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first.first().name, QStringLiteral("sub"));
        const QList<StreamUnit> second = takeRun(units, share);
        QCOMPARE(second.size(), 1);
        QCOMPARE(second.first().name, QStringLiteral("film.mp4"));
        qint64 previous = std::numeric_limits<qint64>::max();
        while (!units.empty()) {
            for (const StreamUnit &unit : takeRun(units, share)) {
                QVERIFY(!unit.isDir);
                QVERIFY(unit.size <= previous);
                previous = unit.size;
            }
        }
    }
};

QTEST_GUILESS_MAIN(TransferStreamsTest)
#include "tst_transfer_streams.moc"
