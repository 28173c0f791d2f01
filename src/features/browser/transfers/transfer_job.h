#pragma once

#include "core/models/content_digest.h"
#include "core/models/file_entry.h"
#include "features/browser/transfers/conflict_rules.h"
#include "features/browser/transfers/transfer_state.h"
#include "features/trash/trash_controller.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class CancelToken;
class FolderSide;
class TransferJournal;
class RemoteSource;

// The user's answer to a conflict question; forAll answers the same
// question for the rest of the batch.
struct ConflictAnswer {
    ConflictChoice choice = ConflictChoice::skip;
    bool forAll = false;
};

// Whoever runs a job hears its progress and answers its questions here.
class TransferListener {
public:
    virtual ~TransferListener() = default;
    // The batch's state moved on; `change` applies the step.
    virtual void transferChanged(const std::function<void(TransferState &)> &change) = 0;
    virtual QCoro::Task<ConflictAnswer> conflictFound(TransferConflict conflict) = 0;
};

// What a finished job asks of whoever shows the sides.
struct TransferResult {
    // The batch ran to its end or was cancelled (not failed): the target lists anew.
    bool relist = false;
    // A move sent originals to the trash: the source lists anew as well.
    bool sourceChanged = false;
};

// One batch copied or moved from one side to the other, one entry at a time,
// with retries, a size check of every copy and, for a move, the original
// sent to the trash only once its copy checked out by size and by checksum. A name already taken in
// the target is never replaced without the listener's answer. It knows no
// pane: its sides, folder and trash are given up front.
//
// run() first plans the batch (plan(): measures it and reads the target),
// then decides each entry against what the target holds and has sendBytes()
// move one entry's bytes.
class TransferJob : public std::enable_shared_from_this<TransferJob> {
public:
    static constexpr int kAttempts = 3;
    static constexpr int kPauseMs = 400;

    struct Setup {
        TransferKind kind = TransferKind::pull;
        bool move = false;
        ConflictPolicy conflicts = ConflictPolicy::ask;
        // The phone the bytes come from or go to.
        std::shared_ptr<const RemoteSource> source;
        // Where the entries are and where they go.
        std::shared_ptr<const FolderSide> from;
        std::shared_ptr<const FolderSide> to;
        QString targetFolder;
        // A move's originals go here; the phone's to the phone they came from.
        TrashController *trash = nullptr;
        std::optional<TrashPhone> trashPhone;
        std::chrono::milliseconds stallLimit { 30000 };
        std::shared_ptr<CancelToken> cancel;
        // Copies are compared with their originals by checksum as well (a
        // move's always are, before its original goes to the trash).
        bool checkContent = false;

        // Where the batch's plan and each item's outcome are written, so
        // what it did not reach can be run again; none: nowhere.
        std::shared_ptr<TransferJournal> journal;
        // The phone by its hardware id, and its serial now.
        QString phoneId;
        QString serial;
    };

    TransferJob(Setup setup, TransferListener &listener);
    ~TransferJob();

    QCoro::Task<TransferResult> run(QList<FileEntry> entries);
    // The listener is going away: the job ends at its next step and tells it nothing more.
    void detach() { m_detached = true; }

    // Runs the step; after a failure waits 400 ms and runs it again, 3 runs at
    // most. onRetry hears the number of the run about to start. A cancelled
    // step is not run again.
    static QCoro::Task<void> withRetry(std::function<QCoro::Task<void>()> step, std::function<void(int)> onRetry = {});

private:
    struct Decision {
        ConflictChoice choice = ConflictChoice::replace;
        QString name;
        bool replace = false;
        // Skipped because the target already has this very file, or this
        // folder with every file in it: `files` of them.
        bool alreadyThere = false;
        int files = 1;
    };
    using Present = std::shared_ptr<TargetNames>;
    QCoro::Task<Present> plan(QList<FileEntry> entries);
    QCoro::Task<void> sendBytes(FileEntry entry, QString folder, QString name, bool replace);
    QCoro::Task<bool> transferItem(FileEntry entry, QString folder, QString name, bool replace);
    QCoro::Task<bool> mergeFolder(FileEntry entry, QString targetFolder, int depth = 0);
    QCoro::Task<Decision> decide(FileEntry entry, QList<FileEntry> present);
    struct ContentVerdict {
        DigestKind kind = DigestKind::none; // none: not compared
        bool same = true;
        QString failure; // why the comparison could not be made
    };
    // `original`: the phone's checksum of the original file, already under way.
    QCoro::Task<ContentVerdict> compareContent(FileEntry entry, QString folder, QString name,
        std::optional<QCoro::Task<FolderDigests>> original = std::nullopt);
    QCoro::Task<void> notePushedMedia(FileEntry entry, QString folder, QString name);

    QCoro::Task<Decision> decide(FileEntry entry, Present present);
    // Lets the window's thread turn after a stretch of work without a wait.
    QCoro::Task<void> breathe();
    void progress(qint64 itemBytesDone, double fraction);
    // Writes the items done so far, at most every 100 ms unless `now`.
    QCoro::Task<void> journalDone(bool now);
    void update(const std::function<void(TransferState &)> &change);
    bool gone() const { return m_detached; }

    Setup m_setup;
    TransferListener &m_listener;
    bool m_pull = true;
    bool m_detached = false;
    bool m_caseInsensitive = false;
    std::optional<ConflictChoice> m_fileChoiceForAll;
    std::optional<ConflictChoice> m_folderChoiceForAll;
    qint64 m_bytesBeforeItem = 0;
    QElapsedTimer m_clock;
    qint64 m_lastSampleMs = 0;
    qint64 m_lastSampleBytes = 0;
    // Top-level folders, measured before the batch starts.
    QHash<QString, qint64> m_folderBytes;
    // Photos, videos and sounds pushed into the phone's shared storage.
    QStringList m_pushedMedia;

    // Source folders whose namesake at the target is a folder, by path, and
    // what lies below them.
    QHash<QString, TreePlan::Below> m_below;
    qint64 m_lastBreathMs = 0;
    qint64 m_journalId = 0;
    QList<int> m_doneUnwritten;
    qsizetype m_doneCount = 0;
    qint64 m_lastJournalMs = -1000;
};

} // namespace tarnwick
