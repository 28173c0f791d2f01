#pragma once

#include "core/models/remote_device.h"
#include "core/state/container.h"
#include "features/browser/panes/folder_watcher.h"
#include "features/browser/panes/pane_controller.h"
#include "features/browser/panes/window_memory.h"
#include "features/browser/transfers/drop_handler.h"
#include "features/browser/transfers/transfer_controller.h"
#include "features/browser/undo/undo_controller.h"
#include "features/devices/make_wireless.h"
#include "features/shell/message_bar.h"
#include "features/trash/trash_controller.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tarnwick {

class DevicesController;
class MakeWirelessController;
class SelectedDeviceProvider;
class MessageBar;
class PaneController;
class TrashController;
class PlatformToolsController;
class SelectedDeviceId;
class SettingsService;

// What the main window's model reads and drives.
struct BrowserScreenParts {
    DevicesController &devices;
    SelectedDeviceProvider &selected;
    SelectedDeviceId &selectedId;
    MakeWirelessController &makeWireless;
    DropHandler &drops;
    TransferController &transfers;
    MessageBar &messages;
    PlatformToolsController &platformTools;
    TrashController &trash;
    PaneController &computerPane;
    PaneController &devicePane;
    std::shared_ptr<SettingsService> settings;

    // Taken from the graph, as QML's instance is made.
    static BrowserScreenParts from(state::Container &container);
};

// What the main window shows and does beyond drawing: the device area, the
// message when a transfer is done and the selection of what arrived, and the
// controllers its parts read.
class BrowserScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "progress", "error", "hint" or "chooser"
    Q_PROPERTY(QString deviceArea READ deviceArea NOTIFY devicesChanged)
    Q_PROPERTY(QString deviceError READ deviceError NOTIFY devicesChanged)
    Q_PROPERTY(bool deviceErrorIsInfo READ deviceErrorIsInfo NOTIFY devicesChanged)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY devicesChanged)
    // What the phone pane can show: "ready" (a device is selected), "none" or
    // "unauthorized" (a phone waits for the user to allow debugging).
    Q_PROPERTY(QString phoneState READ phoneState NOTIFY devicesChanged)
    Q_PROPERTY(QString waitingDeviceName READ waitingDeviceName NOTIFY devicesChanged)
    Q_PROPERTY(tarnwick::PaneController *computerPane READ computerPane CONSTANT)
    Q_PROPERTY(tarnwick::PaneController *devicePane READ devicePane CONSTANT)
    Q_PROPERTY(tarnwick::TransferController *transfers READ transfers CONSTANT)
    Q_PROPERTY(tarnwick::TrashController *trash READ trash CONSTANT)
    Q_PROPERTY(tarnwick::MakeWirelessController *makeWireless READ makeWireless CONSTANT)
    Q_PROPERTY(tarnwick::DropHandler *drops READ drops CONSTANT)
    Q_PROPERTY(tarnwick::MessageBar *messages READ messages CONSTANT)
    Q_PROPERTY(tarnwick::UndoController *undo READ undo CONSTANT)
    Q_PROPERTY(bool installingPlatformTools READ installingPlatformTools NOTIFY installingChanged)
    // What the window remembers (see WindowMemory).
    Q_PROPERTY(QRect savedGeometry READ savedGeometry CONSTANT)
    Q_PROPERTY(double paneSplit READ paneSplit NOTIFY paneSplitChanged)
public:
    WindowMemory *memory() const { return m_memory.get(); }
    QRect savedGeometry() const { return m_memory->geometry(); }
    double paneSplit() const { return m_memory->split(); }
    Q_INVOKABLE void setPaneSplit(double fraction) { m_memory->setSplit(fraction); }
    Q_INVOKABLE void rememberGeometry(int x, int y, int width, int height)
    {
        m_memory->setGeometry(x, y, width, height);
    }
    Q_INVOKABLE void flushMemory() { m_memory->flush(); }
    PaneController *computerPane() const { return &m_computerPane; }
    PaneController *devicePane() const { return &m_devicePane; }
    TransferController *transfers() const { return &m_transfers; }
    TrashController *trash() const { return &m_trash; }
    MakeWirelessController *makeWireless() const { return &m_makeWireless; }
    MessageBar *messages() const { return &m_messages; }
    UndoController *undo() const { return m_undo.get(); }
    // Sends the selected entries of a pane to the trash; the count that could not be.
    Q_INVOKABLE void trashSelection(bool deviceSide);
    Q_INVOKABLE void trashEntry(bool deviceSide, const QString &path);
    DropHandler *drops() const { return &m_drops; }

    explicit BrowserScreenModel(const BrowserScreenParts &parts, QObject *parent = nullptr);
    static BrowserScreenModel *create(QQmlEngine *engine, QJSEngine *);

    QString deviceArea() const;
    QString deviceError() const;
    bool deviceErrorIsInfo() const;
    QVariantList devices() const;
    int chosenIndex() const;
    QString phoneState() const;
    QString waitingDeviceName() const;

    Q_INVOKABLE void refreshDevices();
    // The not-found message's fix: the settings page's download, told in the
    // message bar, then a fresh device list.
    Q_INVOKABLE void installPlatformTools();
    bool installingPlatformTools() const;
    QCoro::Task<void> installThenRefresh();
    // Choosing an unauthorized device does nothing.
    Q_INVOKABLE void chooseDevice(int index);
    // Copies or moves entries of one pane (by path; the selection when none are
    // given) to the other; once the batch is done, what arrived is selected there.
    Q_INVOKABLE void sendEntries(bool fromDevice, const QStringList &paths, bool move);

    // How long a finished, checked transfer stays on the bar.
    static constexpr int kDoneShownMs = 4000;
    // "Copied 3 items to Downloads"
    static QString doneMessage(bool move, int count, const QString &folder);

    static QString deviceErrorText(const std::exception_ptr &error, bool adbMissing);

signals:
    void devicesChanged();
    void installingChanged();
    void paneSplitChanged();
    // The pane of that side has opened the item's folder; its row should become the current one.
    void revealRequested(bool deviceSide, const QString &path);

private:
    void onTransferChanged();
    void showRestored(FileLocation location, const QString &path);

    // Once per phone: each batch made on it that stopped before its end, as
    // a message that stays until taken or dismissed.
    QCoro::Task<void> offerResume();
    void selectArrivals();

    // The items of a batch, to be selected in the target pane once listed there.
    struct Arrivals {
        PaneSide side = PaneSide::computer;
        QString folder;
        QSet<QString> names;
    };

    DevicesController &m_devices;
    SelectedDeviceProvider &m_selected;
    SelectedDeviceId &m_selectedId;
    MakeWirelessController &m_makeWireless;
    DropHandler &m_drops;
    TransferController &m_transfers;
    MessageBar &m_messages;
    PlatformToolsController &m_tools;
    TrashController &m_trash;
    PaneController &m_computerPane;
    PaneController &m_devicePane;
    std::optional<Arrivals> m_sending;
    std::optional<Arrivals> m_arriving;
    bool m_doneSeen = false;
    // The message of the last batch's outcome; a new batch's outcome replaces it.
    quint64 m_doneMessage = 0;
    QTimer m_doneTimer;
    QSet<QString> m_resumeOffered; // phones by hardware id
    std::unique_ptr<WindowMemory> m_memory;
    std::unique_ptr<FolderWatcher> m_computerWatcher;
    std::unique_ptr<UndoController> m_undo;
};

} // namespace tarnwick
