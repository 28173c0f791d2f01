#pragma once

#include "core/models/file_entry.h"
#include "core/models/transfer_options.h"
#include "core/state/container.h"
#include "core/state/holder.h"
#include "data/journal/transfer_journal.h"
#include "features/browser/transfers/transfer_job.h"
#include "features/browser/transfers/transfer_state.h"

#include <QCoroTask>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <coroutine>
#include <functional>
#include <optional>

namespace tarnwick {

class LocalFsServiceProvider;
class PaneController;
class SelectedDeviceProvider;
class SelectedSourceProvider;
class SettingsServiceProvider;
class TrashController;

// The transfer bar's face of a TransferJob: starts a batch between the panes
// (or into a folder of our choosing), shows its state, puts its conflict
// questions to the user, and has the panes list again once it ends.
class TransferController : public state::ValueHolder<std::optional<TransferState>>, private TransferListener {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(bool isPull READ isPull NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(bool move READ isMove NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // -1 none, 0 false, 1 true
    Q_PROPERTY(int verified READ verified NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString detailText READ detailText NOTIFY changed)
    Q_PROPERTY(QString conflictSummary READ conflictSummary NOTIFY changed)
    Q_PROPERTY(bool warning READ warning NOTIFY changed)
    // -1 for the indeterminate bar
    Q_PROPERTY(double barValue READ barValue NOTIFY changed)
    Q_PROPERTY(bool conflictPending READ conflictPending NOTIFY changed)
    Q_PROPERTY(QString conflictName READ conflictName NOTIFY changed)
    Q_PROPERTY(bool conflictIsFolder READ conflictIsFolder NOTIFY changed)
    Q_PROPERTY(bool conflictCanReplace READ conflictCanReplace NOTIFY changed)
    // The two items of the question, each {name, path, onPhone, isDir, size,
    // modified, newer, larger, image}: sizes and times as the rows show them,
    // newer/larger set on the one that is.
    Q_PROPERTY(QVariantMap conflictIncoming READ conflictIncoming NOTIFY changed)
    Q_PROPERTY(QVariantMap conflictExisting READ conflictExisting NOTIFY changed)
public:
    static constexpr int kAttempts = TransferJob::kAttempts;
    static constexpr int kPauseMs = TransferJob::kPauseMs;
    // An attempt during which adb writes nothing for this long has failed.
    static constexpr std::chrono::milliseconds kStallLimit { 30000 };
    // A retry's note stays readable at least this long, or until its item ends.
    static constexpr std::chrono::milliseconds kRetryNoteHold { 2000 };

    TransferController(SelectedSourceProvider &sources, SelectedDeviceProvider &devices, LocalFsServiceProvider &fs,
        TrashController &trash, PaneController &computerPane, PaneController &devicePane,
        SettingsServiceProvider &settings);
    ~TransferController() override;
    static std::unique_ptr<TransferController> create(state::Container &container);

    QCoro::Task<void> pullToComputer(
        QList<FileEntry> entries, bool move = false, ConflictPolicy conflicts = ConflictPolicy::ask);
    QCoro::Task<void> pushToDevice(
        QList<FileEntry> entries, bool move = false, ConflictPolicy conflicts = ConflictPolicy::ask);
    // A pull into a folder of our own choosing (files dragged out to another
    // application), shown in the transfer bar as any pull.
    QCoro::Task<void> pullInto(QList<FileEntry> entries, QString folder);
    // Batches that stopped before their end, made on the phone of this
    // hardware id (all of them for an empty id), oldest first.
    QCoro::Task<QList<JournalBatch>> unfinished(QString phoneId = {});
    // Runs again what the batch did not finish, into its own target folder,
    // when the phone it was made on is the selected one; the plan is made
    // anew, so what arrived meanwhile is already there. False when it cannot.
    QCoro::Task<bool> resume(qint64 batch);
    QCoro::Task<void> discard(qint64 batch);
    // The journal goes in this folder (else the application support folder).
    void setJournalFolder(QString folder) { m_journalFolder = std::move(folder); }
    void clear() { publish(std::nullopt); }
    bool isBusy() const { return value() && !value()->done && !value()->error; }

    // Runs the step; after a failure waits 400 ms and runs it again, 3 runs at
    // most. onRetry hears the number of the run about to start. A cancelled
    // step is not run again.
    static QCoro::Task<void> withRetry(std::function<QCoro::Task<void>()> step, std::function<void(int)> onRetry = {});

    void setStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }
    // The folder on the computer compares names without regard to case.
    static bool caseInsensitiveFolder(const QString &folder);
    // Whether the target folder of a batch of this kind matches names without
    // regard to case; a computer folder is asked on a worker.
    static QCoro::Task<bool> targetIgnoresCase(TransferKind kind, QString folder);
    // "name (1).ext", "name (2).ext" …: the first not among `taken`.
    static QString keepBothName(const QString &name, bool isDir, const QStringList &taken, bool caseInsensitive);
    static QString statusLine(const TransferState &state);
    static QString detailLine(const TransferState &state);

    bool active() const { return value().has_value(); }
    bool isPull() const { return value() && value()->kind == TransferKind::pull; }
    QString name() const { return value() ? value()->name : QString(); }
    double fraction() const { return value() ? value()->fraction : 0; }
    bool isMove() const { return value() && value()->move; }
    int index() const { return value() ? value()->index : 0; }
    int total() const { return value() ? value()->total : 0; }
    bool done() const { return value() && value()->done; }
    QString error() const { return value() ? value()->error.value_or(QString()) : QString(); }
    int verified() const { return value() && value()->verified ? (*value()->verified ? 1 : 0) : -1; }
    QString statusText() const { return value() ? statusLine(*value()) : QString(); }
    QString detailText() const { return value() ? detailLine(*value()) : QString(); }
    QString conflictSummary() const;
    bool warning() const;
    double barValue() const;
    bool conflictPending() const { return value() && value()->conflict; }
    QString conflictName() const { return conflictPending() ? value()->conflict->name : QString(); }
    bool conflictIsFolder() const
    {
        return conflictPending() && value()->conflict->isDir && value()->conflict->existingIsDir;
    }
    bool conflictCanReplace() const
    {
        return conflictPending() && !value()->conflict->isDir && !value()->conflict->existingIsDir;
    }

    QVariantMap conflictIncoming() const { return conflictSide(true); }
    QVariantMap conflictExisting() const { return conflictSide(false); }
    // One item of a conflict, compared with the other.
    static QVariantMap conflictItem(const FileEntry &item, const FileEntry &other);

    // Copies (or moves) these entries of the given pane, as the pane lists
    // them, to the other pane.
    void transferEntries(bool fromDevice, QList<FileEntry> entries, bool move);

    // ---- for QML
    // Copies (or moves) the selection of the given pane to the other pane.
    Q_INVOKABLE void transferSelection(bool fromDevice, bool move);
    // Copies (or moves) one entry of the given pane, by path.
    Q_INVOKABLE void transferEntry(bool fromDevice, const QString &path, bool move);
    // Copies (or moves) the entries of the given pane listed under these paths,
    // in the pane's order; paths no longer listed are passed over.
    Q_INVOKABLE void transferPaths(bool fromDevice, const QStringList &paths, bool move);
    // Files dropped from the desktop onto the device pane.
    Q_INVOKABLE void pushLocalPaths(const QStringList &paths);
    Q_INVOKABLE void dismiss() { clear(); }
    // "replace", "keepBoth", "skip" or "merge"; applyToAll answers the same
    // question for the rest of the batch.
    Q_INVOKABLE void answerConflict(const QString &choice, bool applyToAll);
    // Stops the batch: the running transfer ends at once, what it half wrote
    // is removed, finished items stay.
    Q_INVOKABLE void cancel();

private:
    QCoro::Task<void> run(TransferKind kind, QList<FileEntry> entries, bool move, ConflictPolicy conflicts,
        QString into = {}, bool intoPane = false);
    // Opened on first use; none when it cannot be (said in the log).
    QCoro::Task<std::shared_ptr<TransferJournal>> journal();
    void transferChanged(const std::function<void(TransferState &)> &change) override;
    QCoro::Task<ConflictAnswer> conflictFound(TransferConflict conflict) override;
    void giveAnswer(ConflictChoice choice, bool applyToAll);
    void update(const std::function<void(TransferState &)> &change);
    QVariantMap conflictSide(bool incoming) const;
    void holdRetryNote(const TransferState &before, TransferState &next);

    SelectedSourceProvider &m_sources;
    SelectedDeviceProvider &m_devices;
    LocalFsServiceProvider &m_fs;
    TrashController &m_trash;
    PaneController &m_computerPane;
    PaneController &m_devicePane;
    SettingsServiceProvider &m_settings;
    std::chrono::milliseconds m_stallLimit = kStallLimit;
    QTimer m_noteHold;
    // The job moved past the retry while its note was held.
    bool m_noteDue = false;
    std::shared_ptr<CancelToken> m_cancel;
    // The batch under way.
    std::shared_ptr<TransferJob> m_job;
    QString m_journalFolder;
    std::shared_ptr<TransferJournal> m_journal;
    std::coroutine_handle<> m_answerWaiter;
    ConflictChoice m_answer = ConflictChoice::skip;
    bool m_answerForAll = false;
    bool m_answerReady = false;
    // Set while the controller is being destroyed.
    bool m_closing = false;
};

} // namespace tarnwick
