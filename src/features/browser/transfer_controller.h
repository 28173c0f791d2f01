#pragma once

#include "core/models/file_entry.h"
#include "core/state/container.h"
#include "core/state/holder.h"

#include <QCoroTask>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tarnwick {

enum class TransferKind { pull, push };

// The batch under way, or the last one: describes its current (finally its
// last) entry.
struct TransferState {
    TransferKind kind = TransferKind::pull;
    QString name;
    double fraction = 0;
    bool move = false;
    int index = 0;
    int total = 0;
    bool done = false;
    std::optional<QString> error;
    std::optional<bool> verified;

    bool operator==(const TransferState &other) const = default;
};

// transferControllerProvider: copies or moves a batch between the panes, one
// entry at a time, with retries, a size check of every copy and, for a move,
// the source item sent to the trash only once its copy checked out.
class TransferController : public state::ValueHolder<std::optional<TransferState>> {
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
public:
    static constexpr int kAttempts = 3;
    static constexpr int kPauseMs = 400;

    explicit TransferController(state::Container &container);
    static std::unique_ptr<TransferController> create(state::Container &container);

    QCoro::Task<void> pullToComputer(QList<FileEntry> entries, bool move = false);
    QCoro::Task<void> pushToDevice(QList<FileEntry> entries, bool move = false);
    void clear() { publish(std::nullopt); }
    bool isBusy() const { return value() && !value()->done && !value()->error; }

    // Runs the step; after a failure waits 400 ms and runs it again, 3 runs at most.
    static QCoro::Task<void> withRetry(std::function<QCoro::Task<void>()> step);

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

    // ---- for QML
    // Copies (or moves) the selection of the given pane to the other pane.
    Q_INVOKABLE void transferSelection(bool fromDevice, bool move);
    // Copies (or moves) one entry of the given pane, by path.
    Q_INVOKABLE void transferEntry(bool fromDevice, const QString &path, bool move);
    // Files dropped from the desktop onto the device pane.
    Q_INVOKABLE void pushLocalPaths(const QStringList &paths);
    Q_INVOKABLE void dismiss() { clear(); }

private:
    QCoro::Task<void> run(TransferKind kind, QList<FileEntry> entries, bool move);
    void update(const std::function<void(TransferState &)> &change);

    state::Container &m_container;
};

} // namespace tarnwick
