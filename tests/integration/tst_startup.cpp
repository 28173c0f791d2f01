#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString console;
};

// The real application, with a home of its own, loading everything and quitting.
Run startApplication(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(TARNWICK_APP_EXECUTABLE), { QStringLiteral("--self-test") });
    Run run;
    if (!app.waitForFinished(120000)) {
        app.kill();
        app.waitForFinished();
        run.console = QStringLiteral("did not finish: ") + QString::fromLocal8Bit(app.readAll());
        return run;
    }
    run.exitCode = app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
    run.console = QString::fromLocal8Bit(app.readAll());
    return run;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

bool hasCacheTable(const QString &path)
{
    bool found = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            found = query.exec(QStringLiteral("SELECT COUNT(*) FROM file_index")) && query.next();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return found;
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> home;
    QString support;

private slots:
    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        support = home->filePath(QStringLiteral(".local/share/Tarnwick/Android Tarnwick"));
    }

    void damagedListingCacheIsReplaced()
    {
        const QByteArray damaged = QByteArray("definitely not SQLite ").repeated(100);
        write(support + QStringLiteral("/tarnwick_index.db"), damaged);

        const Run run = startApplication(home->path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.console));
        QVERIFY2(
            run.console.contains(QLatin1String("listing cache")) && run.console.contains(QLatin1String("moved to")),
            qPrintable(run.console));

        const QStringList aside = QDir(support).entryList({ QStringLiteral("tarnwick_index.db.damaged-*") });
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(support + QLatin1Char('/') + aside.first()), damaged);
        QVERIFY(hasCacheTable(support + QStringLiteral("/tarnwick_index.db")));
        QVERIFY(QFile::exists(support + QStringLiteral("/trash.db")));
    }

    void damagedTrashStoreStopsStartupAndIsKept()
    {
        const QByteArray damaged = QByteArray("trash records that no longer parse ").repeated(100);
        const QString trashDb = support + QStringLiteral("/trash.db");
        write(trashDb, damaged);

        const Run run = startApplication(home->path());
        QVERIFY2(run.exitCode != 0 && run.exitCode != -1, qPrintable(run.console));
        QVERIFY2(run.console.contains(trashDb), qPrintable(run.console));
        QCOMPARE(readAll(trashDb), damaged);
        QCOMPARE(QDir(support).entryList({ QStringLiteral("trash*") }, QDir::AllEntries), QStringList { "trash.db" });
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
