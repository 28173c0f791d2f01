#pragma once

#include "core/models/file_entry.h"
#include "data/sync/sync_engine.h"
#include "features/browser/panes/pane_state.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace tarnwick {

namespace state {
class Container;
}

class LocalFsServiceProvider;
class MessageBar;
class PaneController;
class SelectedDeviceProvider;
class SelectedSourceProvider;
class TrashController;
class TransferController;

// The main window's folder mirror: copies into the other pane's folder what
// it lacks or holds only in an older version, never deleting. The window
// shows the dialogs; this decides when and with which texts, plans, and
// hands the plan to the transfer controller as plain copies. A file it
// replaces goes to the trash first, and only a replacement the user
// confirmed is made: right before copying the plan is made again against a
// fresh listing of the target, and whatever changed there since is left alone.
//
// stage: "idle" -> start() -> "choose" (the "Mirror folder" dialog)
//        -> choose(direction) -> "planning" -> "confirm" (the "Mirror" dialog)
//        -> confirm() -> "preparing" (re-planning, trashing) -> "idle"; cancel() -> "idle".
// start() without a selected device, and a plan with nothing to copy, end
// at once with a brief notice on the window's message bar instead.
class MirrorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
    // The "Mirror" dialog's text while confirming.
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY stageChanged)
    Q_PROPERTY(int plannedCount READ plannedCount NOTIFY stageChanged)
    Q_PROPERTY(QString toolTip READ toolTip CONSTANT)
    Q_PROPERTY(QString chooseTitle READ chooseTitle CONSTANT)
    Q_PROPERTY(QString chooseText READ chooseText CONSTANT)
    Q_PROPERTY(QString confirmTitle READ confirmTitle CONSTANT)
public:
    enum Direction { ComputerToPhone, PhoneToComputer };
    Q_ENUM(Direction)

    MirrorController(MessageBar &messages, SelectedDeviceProvider &devices, SelectedSourceProvider &sources,
        LocalFsServiceProvider &fs, TransferController &transfers, TrashController &trash, PaneController &computerPane,
        PaneController &devicePane, QObject *parent = nullptr);
    static MirrorController *create(QQmlEngine *engine, QJSEngine *);
    // One built from the state graph's parts.
    static std::unique_ptr<MirrorController> make(state::Container &container);

    static QString toolTip() { return QStringLiteral("Mirror one folder into the other (copy new/changed)"); }
    static QString chooseTitle() { return QStringLiteral("Mirror folder"); }
    static QString chooseText()
    {
        return QStringLiteral("Copies files that are new or changed from one current folder to the other. "
                              "Nothing is deleted.");
    }
    static QString confirmTitle() { return QStringLiteral("Mirror"); }
    static QString noDeviceNotice() { return QStringLiteral("Connect a device first"); }
    static QString inSyncNotice() { return QStringLiteral("Already in sync — nothing new to copy"); }
    static QString confirmTextFor(const SyncPlan &plan, const QString &path);
    static QString nothingToCopyNotice(const SyncPlan &plan);
    // "a, b, c and 2 more"
    static QString firstFewNames(const QList<FileEntry> &entries);

    QString stage() const;
    QString confirmText() const;
    int plannedCount() const { return static_cast<int>(m_plan.steps.size()); }
    const SyncPlan &plan() const { return m_plan; }

    // The toolbar action.
    Q_INVOKABLE void start();
    // A direction chosen in the "Mirror folder" dialog: plans from both panes' current listings.
    Q_INVOKABLE void choose(int direction);
    // "Copy" in the "Mirror" dialog.
    Q_INVOKABLE void confirm();
    // "Cancel" in either dialog, or the dialog closed; a mirror already
    // preparing its copy goes on.
    Q_INVOKABLE void cancel();

signals:
    void stageChanged();

private:
    enum class Stage { idle, choose, planning, confirm, preparing };
    void setStage(Stage stage);
    void notice(const QString &text);
    QCoro::Task<void> planFromPanes(quint64 generation);
    QCoro::Task<void> copyConfirmed(SyncPlan confirmed, QString target, bool ignoresCase, bool toPhone);

    PaneController &paneOn(PaneSide side) const;

    MessageBar &m_messages;
    SelectedDeviceProvider &m_devices;
    SelectedSourceProvider &m_sources;
    LocalFsServiceProvider &m_fs;
    TransferController &m_transfers;
    TrashController &m_trash;
    PaneController &m_computerPane;
    PaneController &m_devicePane;
    Stage m_stage = Stage::idle;
    quint64 m_generation = 0;
    Direction m_direction = ComputerToPhone;
    SyncPlan m_plan;
    QString m_target;
    bool m_ignoresCase = false;
};

} // namespace tarnwick
