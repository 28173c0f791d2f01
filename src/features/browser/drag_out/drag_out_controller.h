#pragma once

#include "core/models/file_entry.h"
#include "core/state/container.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QMimeData;
class QQmlEngine;
class QJSEngine;

namespace tarnwick {

class MessageBar;
class PaneController;
class SelectedDeviceProvider;
class TransferController;

// Rows dragged out of a pane. Another application only ever receives whole
// local files: rows of the computer pane go as they are, rows of the phone
// pane are first pulled (through the transfer controller, so the transfer bar
// shows it) into a folder of our own under the temporary location, and the
// platform drag starts when that pull has finished while the button is still
// held; released earlier, the next drag of the same rows starts at once.
// Dropped on the other pane, a drag copies through the transfer controller
// with its conflict rule; Alt (Option) held at the drop moves.
class DragOutController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
    Q_PROPERTY(QString entriesFormat READ entriesFormat CONSTANT)
public:
    // Drag folders of earlier runs older than this are removed at start.
    static constexpr int kStaleHours = 1;

    DragOutController(TransferController &transfers, PaneController &computerPane, PaneController &devicePane,
        SelectedDeviceProvider &device, MessageBar &messages, QString root);
    // Removes this run's drag folders: the application is ending.
    ~DragOutController() override;
    static std::unique_ptr<DragOutController> create(state::Container &container);
    // The graph's instance; it stays owned by the graph.
    static DragOutController *create(QQmlEngine *engine, QJSEngine *);
    // "<temporary location>/tarnwick-drag"
    static QString defaultRoot();
    static QString entriesFormat() { return QStringLiteral("application/x-tarnwick-entries"); }

    const QString &root() const { return m_root; }
    bool preparing() const { return m_preparing; }

    // ---- for QML
    // A drag began on the row of `path`; the whole selection goes when the row is part of it.
    Q_INVOKABLE void dragRows(bool fromDevice, const QString &path, QObject *source);
    Q_INVOKABLE bool isPaneDrag(const QStringList &formats) const { return formats.contains(entriesFormat()); }
    // A drag of ours dropped on a pane (the payload of entriesFormat).
    Q_INVOKABLE void dropOnPane(bool ontoDevice, const QString &payload);
    // A file double-clicked: the computer's default application opens it; a
    // phone file is pulled first, as for a drag, with the transfer bar.
    Q_INVOKABLE void openWithDefaultApp(bool fromDevice, const QString &path);

    QList<FileEntry> draggedEntries(bool fromDevice, const QString &path) const;
    // The files the drag hands over; for phone entries a fresh folder of ours
    // holding their whole, checked copies. Empty when the pull did not finish
    // whole (the transfer bar says why) or a transfer is running.
    QCoro::Task<QList<QUrl>> localUrls(bool fromDevice, QList<FileEntry> entries);
    // text/uri-list of the local files, plus which pane's entries they are.
    QMimeData *mimeData(bool fromDevice, const QList<FileEntry> &entries, const QList<QUrl> &urls) const;
    void dropEntries(bool ontoDevice, const QString &payload, bool move);

    // Drag folders under `root` not of this run: those older than kStaleHours.
    static void removeStale(const QString &root, const QString &ownPrefix);

signals:
    void preparingChanged();

private:
    QCoro::Task<void> openFile(bool fromDevice, FileEntry entry);
    QCoro::Task<void> dragFromDevice(QList<FileEntry> entries, QPointer<QObject> source);
    void startDrag(QMimeData *mime);
    void setPreparing(bool preparing);
    QString signature(const QList<FileEntry> &entries) const;
    void removeOwnFolders();

    PaneController &pane(bool device) const { return device ? m_devicePane : m_computerPane; }

    TransferController &m_transfers;
    PaneController &m_computerPane;
    PaneController &m_devicePane;
    SelectedDeviceProvider &m_device;
    MessageBar &m_messages;
    QString m_root;
    QString m_prefix; // of this run's folders: "<pid>-"
    int m_folders = 0;
    bool m_preparing = false;
    // Phone rows pulled for an earlier drag, by what they were when pulled.
    QHash<QString, QList<QUrl>> m_ready;
};

} // namespace tarnwick
