#include "data/fs/local_clock.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

void addZones()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
    QTest::newRow("Sydney") << QByteArray("Australia/Sydney");
    QTest::newRow("Lord Howe (half-hour change)") << QByteArray("Australia/Lord_Howe");
    QTest::newRow("St Johns") << QByteArray("America/St_Johns");
    QTest::newRow("Kathmandu") << QByteArray("Asia/Kathmandu");
    QTest::newRow("UTC") << QByteArray("UTC");
}

// Wall-clock readings every few minutes over days with clock changes (both
// hemispheres), a quiet day, and the distant past and future, shuffled after
// one pass in order.
QList<QDateTime> readingsAroundClockChanges()
{
    QList<QDateTime> readings;
    for (const QDate day : { QDate(2024, 3, 30), QDate(2024, 10, 26), QDate(2024, 4, 6), QDate(2024, 10, 5),
             QDate(2024, 3, 9), QDate(2024, 11, 2), QDate(2024, 7, 15), QDate(1985, 9, 28) }) {
        for (int minute = 0; minute < 3 * 24 * 60; minute += 7)
            readings.append(QDateTime(day, QTime(0, 0), Qt::UTC).addSecs(minute * 60 + 13));
    }
    readings.append(QDateTime(QDate(1900, 1, 1), QTime(12, 0), Qt::UTC));
    readings.append(QDateTime(QDate(2090, 6, 1), QTime(12, 0), Qt::UTC));
    auto shuffled = readings;
    std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
    return readings + shuffled;
}

} // namespace

class LocalClockTest : public QObject {
    Q_OBJECT
private slots:
    // The same wall-clock time as the C library's local time, through both
    // clock changes of a zone with summer time, in and out of order.
    void agreesWithLocalTimeAcrossClockChanges_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("Sydney") << QByteArray("Australia/Sydney");
        QTest::newRow("Kathmandu") << QByteArray("Asia/Kathmandu");
        QTest::newRow("UTC") << QByteArray("UTC");
    }
    void agreesWithLocalTimeAcrossClockChanges()
    {
        QFETCH(QByteArray, zone);
        const Zone inZone(zone);

        QList<qint64> instants;
        for (const char *day :
            { "2024-03-30T00:00:00Z", "2024-10-26T00:00:00Z", "2024-04-06T00:00:00Z", "1985-09-28T00:00:00Z" }) {
            const qint64 start = QDateTime::fromString(QString::fromLatin1(day), Qt::ISODate).toMSecsSinceEpoch();
            for (qint64 ms = start; ms < start + 2 * 86400000LL; ms += 7 * 60000 + 13)
                instants.append(ms);
        }
        instants.append(0);
        instants.append(-86400000LL * 365 * 60);
        auto shuffled = instants;
        std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());

        LocalClock clock;
        for (const auto &order : { instants, shuffled }) {
            for (const qint64 ms : order) {
                const QDateTime ours = clock.at(ms);
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
                QCOMPARE(ours.toMSecsSinceEpoch(), ms);
                QCOMPARE(ours.toString(Qt::ISODate).left(19), local.toString(Qt::ISODate).left(19));
            }
        }
    }

    // A wall-clock reading means what QDateTime(date, time) makes of it:
    // the same instant, none for a skipped reading, and the reading kept.
    void localReadingsAgreeWithLocalTime_data() { addZones(); }
    void localReadingsAgreeWithLocalTime()
    {
        QFETCH(QByteArray, zone);
        const Zone inZone(zone);
        LocalClock clock;
        for (const QDateTime &reading : readingsAroundClockChanges()) {
            const QDate date = reading.date();
            const QTime time = reading.time();
            const QDateTime local(date, time);
            const std::optional<QDateTime> ours = clock.fromLocal(date, time);
            const QByteArray what = reading.toString(Qt::ISODate).toLatin1();
            QVERIFY2(ours.has_value() == local.isValid(), what.constData());
            if (!ours)
                continue;
            QVERIFY2(ours->toMSecsSinceEpoch() == local.toMSecsSinceEpoch(), what.constData());
            QCOMPARE(ours->date(), date);
            QCOMPARE(ours->time(), time);
        }
    }

    // The instant of any date-time, whatever its kind, including local times
    // in a repeated hour that were made from an instant (either reading).
    void instantsOfDateTimes_data() { addZones(); }
    void instantsOfDateTimes()
    {
        QFETCH(QByteArray, zone);
        const Zone inZone(zone);
        LocalClock clock;
        for (const QDateTime &reading : readingsAroundClockChanges()) {
            const qint64 ms = reading.toMSecsSinceEpoch();
            for (const QDateTime &dateTime :
                { QDateTime::fromMSecsSinceEpoch(ms), QDateTime(reading.date(), reading.time()),
                    QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, 5400), reading }) {
                QVERIFY2(clock.msecsOf(dateTime) == dateTime.toMSecsSinceEpoch(),
                    qPrintable(dateTime.toString(Qt::ISODateWithMs)));
            }
        }
        QCOMPARE(clock.msecsOf(QDateTime()), QDateTime().toMSecsSinceEpoch());
    }
};

QTEST_GUILESS_MAIN(LocalClockTest)
#include "tst_local_clock.moc"
