#include "data/fs/local_clock.h"

#include <QRandomGenerator>
#include <QTest>

#include <ctime>

using namespace tarnwick;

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
        const QByteArray saved = qgetenv("TZ");
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", zone);
        ::tzset();

        QList<qint64> instants;
        for (const char *day : {"2024-03-30T00:00:00Z", "2024-10-26T00:00:00Z", "2024-04-06T00:00:00Z",
                                "1985-09-28T00:00:00Z"}) {
            const qint64 start = QDateTime::fromString(QString::fromLatin1(day), Qt::ISODate).toMSecsSinceEpoch();
            for (qint64 ms = start; ms < start + 2 * 86400000LL; ms += 7 * 60000 + 13)
                instants.append(ms);
        }
        instants.append(0);
        instants.append(-86400000LL * 365 * 60);
        auto shuffled = instants;
        std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());

        LocalClock clock;
        for (const auto &order : {instants, shuffled}) {
            for (const qint64 ms : order) {
                const QDateTime ours = clock.at(ms);
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
                QCOMPARE(ours.toMSecsSinceEpoch(), ms);
                QCOMPARE(ours.toString(Qt::ISODate).left(19), local.toString(Qt::ISODate).left(19));
            }
        }

        if (hadZone)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        ::tzset();
    }
};

QTEST_GUILESS_MAIN(LocalClockTest)
#include "tst_local_clock.moc"
