#include "data/journal/transfer_journal.h"

#include "core/async/on_worker.h"
#include "core/errors/errors.h"
#include "core/logging/log_categories.h"
#include "data/sql/sql_connection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>

namespace tarnwick {

namespace {

const char *const kSchema[] = {
    "CREATE TABLE batches (id INTEGER PRIMARY KEY AUTOINCREMENT, pull INTEGER NOT NULL, move INTEGER NOT NULL, "
    "phone_id TEXT NOT NULL, serial TEXT NOT NULL, target TEXT NOT NULL)",
    "CREATE TABLE items (batch INTEGER NOT NULL, position INTEGER NOT NULL, path TEXT NOT NULL, "
    "name TEXT NOT NULL, is_dir INTEGER NOT NULL, size INTEGER NOT NULL, modified INTEGER, "
    "done INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (batch, position)) WITHOUT ROWID",
};

AppException journalError(const QString &what, const QSqlError &error)
{
    return AppException(what + QStringLiteral(": ") + sqlErrorText(error));
}

void exec(QSqlQuery &query, const QString &what)
{
    if (!query.exec())
        throw journalError(what, query.lastError());
}

QVariant scalar(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement) || !query.next())
        return {};
    return query.value(0);
}

} // namespace

QList<FileEntry> JournalBatch::remaining() const
{
    QList<FileEntry> left;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!done.value(i))
            left << items.at(i);
    }
    return left;
}

// One thread that never expires, so the connection it opens stays valid; the
// connection is made and closed there.
class TransferJournal::Worker {
public:
    explicit Worker(QString path)
        : m_path(std::move(path))
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~Worker()
    {
        m_pool.start([this] { closeConnection(m_db); });
        m_pool.waitForDone();
    }

    QThreadPool *pool() { return &m_pool; }

    template <typename Job> auto run(Job job)
    {
        return onWorker(&m_pool, [this, job = std::move(job)] { return job(database()); });
    }

    // On the worker: opens the file, and moves it aside first when it cannot
    // be trusted. The name it was moved to, or empty.
    QString openChecked()
    {
        QString aside;
        if (QFile::exists(m_path) && !trusted()) {
            closeConnection(m_db);
            aside = m_path + QStringLiteral(".unreadable-")
                + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            if (!QFile::rename(m_path, aside))
                throw FileSystemException(QStringLiteral("Could not move the damaged transfer journal aside"), m_path);
            qCWarning(lcDb).noquote() << "transfer journal moved aside:" << aside;
        }
        QSqlDatabase &db = database();
        if (scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt() == 0) {
            if (!db.transaction())
                throw journalError(QStringLiteral("Could not write the transfer journal"), db.lastError());
            for (const char *statement : kSchema) {
                QSqlQuery query(db);
                query.prepare(QString::fromLatin1(statement));
                exec(query, QStringLiteral("Could not write the transfer journal"));
            }
            QSqlQuery version(db);
            version.prepare(QStringLiteral("PRAGMA user_version = %1").arg(kVersion));
            exec(version, QStringLiteral("Could not write the transfer journal"));
            if (!db.commit())
                throw journalError(QStringLiteral("Could not write the transfer journal"), db.lastError());
        }
        return aside;
    }

private:
    QSqlDatabase &database()
    {
        if (!m_db.isValid()) {
            m_db = addSqliteConnection(QStringLiteral("tarnwick_journal_"), m_path);
            if (!m_db.open()) {
                const QString reason = sqlErrorText(m_db.lastError());
                closeConnection(m_db);
                throw AppException(QStringLiteral("Could not open the transfer journal: ") + reason);
            }
        }
        return m_db;
    }

    // A whole SQLite file of this version with both tables.
    bool trusted()
    {
        QSqlDatabase db = addSqliteConnection(QStringLiteral("tarnwick_journal_check_"), m_path);
        bool good = db.open();
        if (good)
            good = scalar(db, QStringLiteral("PRAGMA quick_check")).toString() == QLatin1String("ok");
        if (good)
            good = scalar(db, QStringLiteral("PRAGMA user_version")).toInt() == kVersion;
        if (good) {
            good = scalar(db,
                       QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                      "('batches', 'items')"))
                       .toInt()
                == 2;
        }
        closeConnection(db);
        return good;
    }

    QString m_path;
    QThreadPool m_pool;
    QSqlDatabase m_db; // used on the pool's thread only
};

TransferJournal::TransferJournal(QString path, QString setAside, std::shared_ptr<Worker> worker)
    : m_path(std::move(path))
    , m_setAside(std::move(setAside))
    , m_worker(std::move(worker))
{
}

TransferJournal::~TransferJournal() = default;

QCoro::Task<std::shared_ptr<TransferJournal>> TransferJournal::openIn(QString supportFolder)
{
    const QString path = QDir(supportFolder).filePath(QString::fromLatin1(kFileName));
    auto worker = std::make_shared<Worker>(path);
    Worker *raw = worker.get();
    QCoro::Task<QString> opening = onWorker(raw->pool(), [raw] { return raw->openChecked(); });
    const QString aside = co_await std::move(opening);
    co_return std::shared_ptr<TransferJournal>(new TransferJournal(path, aside, std::move(worker)));
}

// Each form keeps the worker alive while its job runs, and builds its task
// before the co_await (GCC 12, see core/async/co_await_temporaries.h).

QCoro::Task<qint64> TransferJournal::begin(JournalBatch batch)
{
    const std::shared_ptr<Worker> keep = m_worker;
    QCoro::Task<qint64> writing = keep->run([batch](QSqlDatabase &db) {
        const QString what = QStringLiteral("Could not write the transfer journal");
        if (!db.transaction())
            throw journalError(what, db.lastError());
        QSqlQuery head(db);
        head.prepare(
            QStringLiteral("INSERT INTO batches (pull, move, phone_id, serial, target) VALUES (?, ?, ?, ?, ?)"));
        head.addBindValue(batch.pull ? 1 : 0);
        head.addBindValue(batch.move ? 1 : 0);
        head.addBindValue(notNullText(batch.phoneId));
        head.addBindValue(notNullText(batch.serial));
        head.addBindValue(notNullText(batch.targetFolder));
        if (!head.exec()) {
            const QSqlError error = head.lastError();
            db.rollback();
            throw journalError(what, error);
        }
        const qint64 id = head.lastInsertId().toLongLong();
        QSqlQuery item(db);
        item.prepare(QStringLiteral("INSERT INTO items (batch, position, path, name, is_dir, size, modified) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (qsizetype i = 0; i < batch.items.size(); ++i) {
            const FileEntry &entry = batch.items.at(i);
            item.addBindValue(id);
            item.addBindValue(int(i));
            item.addBindValue(notNullText(entry.path));
            item.addBindValue(notNullText(entry.name));
            item.addBindValue(entry.isDir ? 1 : 0);
            item.addBindValue(entry.size);
            item.addBindValue(entry.modified && entry.modified->isValid()
                    ? QVariant(entry.modified->toMSecsSinceEpoch())
                    : QVariant(QMetaType(QMetaType::LongLong)));
            if (!item.exec()) {
                const QSqlError error = item.lastError();
                db.rollback();
                throw journalError(what, error);
            }
        }
        if (!db.commit()) {
            const QSqlError error = db.lastError();
            db.rollback();
            throw journalError(what, error);
        }
        return id;
    });
    co_return co_await std::move(writing);
}

QCoro::Task<void> TransferJournal::markDone(qint64 batch, QList<int> items)
{
    const std::shared_ptr<Worker> keep = m_worker;
    QCoro::Task<void> writing = keep->run([batch, items](QSqlDatabase &db) {
        const QString what = QStringLiteral("Could not write the transfer journal");
        if (!db.transaction())
            throw journalError(what, db.lastError());
        QSqlQuery query(db);
        query.prepare(QStringLiteral("UPDATE items SET done = 1 WHERE batch = ? AND position = ?"));
        for (const int position : items) {
            query.addBindValue(batch);
            query.addBindValue(position);
            if (!query.exec()) {
                const QSqlError error = query.lastError();
                db.rollback();
                throw journalError(what, error);
            }
        }
        if (!db.commit()) {
            const QSqlError error = db.lastError();
            db.rollback();
            throw journalError(what, error);
        }
    });
    co_await std::move(writing);
}

QCoro::Task<void> TransferJournal::forget(qint64 batch)
{
    const std::shared_ptr<Worker> keep = m_worker;
    QCoro::Task<void> writing = keep->run([batch](QSqlDatabase &db) {
        const QString what = QStringLiteral("Could not write the transfer journal");
        if (!db.transaction())
            throw journalError(what, db.lastError());
        for (const char *statement : { "DELETE FROM items WHERE batch = ?", "DELETE FROM batches WHERE id = ?" }) {
            QSqlQuery query(db);
            query.prepare(QString::fromLatin1(statement));
            query.addBindValue(batch);
            if (!query.exec()) {
                const QSqlError error = query.lastError();
                db.rollback();
                throw journalError(what, error);
            }
        }
        if (!db.commit())
            throw journalError(what, db.lastError());
    });
    co_await std::move(writing);
}

QCoro::Task<QList<JournalBatch>> TransferJournal::unfinished()
{
    const std::shared_ptr<Worker> keep = m_worker;
    QCoro::Task<QList<JournalBatch>> reading = keep->run([](QSqlDatabase &db) {
        const QString what = QStringLiteral("Could not read the transfer journal");
        QList<JournalBatch> batches;
        QHash<qint64, qsizetype> byId;
        QSqlQuery head(db);
        head.prepare(QStringLiteral("SELECT id, pull, move, phone_id, serial, target FROM batches ORDER BY id"));
        exec(head, what);
        while (head.next()) {
            JournalBatch batch;
            batch.id = head.value(0).toLongLong();
            batch.pull = head.value(1).toInt() != 0;
            batch.move = head.value(2).toInt() != 0;
            batch.phoneId = sqlText(head.value(3));
            batch.serial = sqlText(head.value(4));
            batch.targetFolder = sqlText(head.value(5));
            byId.insert(batch.id, batches.size());
            batches << batch;
        }
        QSqlQuery item(db);
        item.prepare(QStringLiteral(
            "SELECT batch, path, name, is_dir, size, modified, done FROM items ORDER BY batch, position"));
        exec(item, what);
        while (item.next()) {
            const auto found = byId.constFind(item.value(0).toLongLong());
            if (found == byId.cend())
                continue;
            JournalBatch &batch = batches[*found];
            FileEntry entry;
            entry.path = sqlText(item.value(1));
            entry.name = sqlText(item.value(2));
            entry.isDir = item.value(3).toInt() != 0;
            entry.location = batch.pull ? FileLocation::device : FileLocation::computer;
            entry.size = item.value(4).toLongLong();
            if (!item.value(5).isNull())
                entry.modified = QDateTime::fromMSecsSinceEpoch(item.value(5).toLongLong());
            batch.items << entry;
            batch.done << (item.value(6).toInt() != 0);
        }
        return batches;
    });
    co_return co_await std::move(reading);
}

} // namespace tarnwick
