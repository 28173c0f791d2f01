#pragma once

#include "core/models/file_entry.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>

namespace tarnwick {

// A batch as the journal keeps it: what it was told to copy, where, for
// which phone, and which of its items are done (copied and checked).
struct JournalBatch {
    qint64 id = 0;
    bool pull = true;
    bool move = false;
    // The phone by its hardware id, so the same phone under a new serial
    // (Wi-Fi after USB) is still the one; its serial then, for the log.
    QString phoneId;
    QString serial;
    QString targetFolder;
    QList<FileEntry> items;
    QList<bool> done; // by item

    qsizetype doneCount() const { return done.count(true); }
    // The items not done, in batch order.
    QList<FileEntry> remaining() const;

    bool operator==(const JournalBatch &other) const = default;
};

// The journal of batches under way, "transfers.db" in the application support
// folder beside the trash records: a batch's plan is written before its first
// item, each item's outcome after it, and a batch that ends whole is
// forgotten, so whatever a quit, a crash or a pulled cable leaves behind can
// be offered again. All work runs on the journal's own worker thread with a
// connection of its own, never on the caller's.
//
// A file that is damaged, or written by another version of the journal, is
// never trusted: it is moved aside under a name of its own, a new journal
// starts, and setAside() names the file that was moved.
class TransferJournal {
public:
    static constexpr const char *kFileName = "transfers.db";
    static constexpr int kVersion = 1;

    // Opens (or creates) the journal in `supportFolder`, which must exist.
    static QCoro::Task<std::shared_ptr<TransferJournal>> openIn(QString supportFolder);
    ~TransferJournal();
    TransferJournal(const TransferJournal &) = delete;
    TransferJournal &operator=(const TransferJournal &) = delete;

    // The batch and all its items (none done) in one transaction; its id.
    QCoro::Task<qint64> begin(JournalBatch batch);
    // These items (by their place in the batch) are done; one transaction.
    QCoro::Task<void> markDone(qint64 batch, QList<int> items);
    // Forgets the batch: it ended whole, or the user let it go.
    QCoro::Task<void> forget(qint64 batch);
    // The batches not ended whole, oldest first.
    QCoro::Task<QList<JournalBatch>> unfinished();

    const QString &filePath() const { return m_path; }
    // Where a damaged or unknown journal was moved at opening; empty if none was.
    const QString &setAside() const { return m_setAside; }

private:
    class Worker;
    TransferJournal(QString path, QString setAside, std::shared_ptr<Worker> worker);

    QString m_path;
    QString m_setAside;
    std::shared_ptr<Worker> m_worker;
};

} // namespace tarnwick
