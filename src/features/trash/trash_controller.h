#pragma once

#include "core/models/file_entry.h"
#include "core/models/trash_item.h"
#include "core/state/container.h"
#include "core/state/holder.h"
#include "data/remote/remote_source.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace tarnwick {

class LocalFsServiceProvider;
class TrashServiceProvider;

// The phone a trash step works through: its source, the id of its device in
// the device list (stored with the record) and its short name.
struct TrashPhone {
    std::shared_ptr<const RemoteSource> source;
    QString deviceId;
    QString name;
};

class MessageBar;
class TrashService;

// trashControllerProvider: the trash records, newest first. Trashing moves an
// item into the trash folder of its own side and records where it came from.
//
// A record is written as pending before its item moves and is marked done
// after, so no item is ever in the trash without a record; pending records
// left by a crash, or by a phone move whose outcome could not be seen, are
// settled by looking when the controller starts (computer) or when their
// phone is next selected. Restore never replaces anything at the old path,
// and a phone item is only ever touched on the phone it came from. An item
// goes to the trash folder of its own volume where one can be made, so that
// trashing is a rename; a final delete acts only inside a trash folder.
//
// It knows nothing of the device list itself: whoever owns that tells it the
// selected phone and the devices' names, and refreshes a pane on restored().
//
// The store is used only through its worker, never on the window's thread:
// the list starts empty and fills in when the records have been read.
class TrashController : public state::ValueHolder<QList<TrashItem>> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    TrashController(TrashServiceProvider &store, LocalFsServiceProvider &fs);
    static std::unique_ptr<TrashController> create(state::Container &container);

    // True when the entry was moved and recorded; never fails. A phone entry
    // goes through the selected phone.
    QCoro::Task<bool> trash(FileEntry entry);
    // The same through the given phone (a transfer's own, say); none fails a
    // phone entry, and so does a phone that is no longer connected.
    QCoro::Task<bool> trash(FileEntry entry, std::optional<TrashPhone> phone);
    // What trashAll() moved: the records, in order, and each entry's note
    // ("\"Album\" is in the trash; …"), for the caller to tell.
    struct Trashed {
        QList<qint64> records;
        QStringList notes;
    };
    // Trashes one after another through the phone selected when asked, not
    // whichever is selected by the time an entry's turn comes; posts, at the
    // end, how many could not be trashed and why the first could not.
    QCoro::Task<Trashed> trashAll(QList<FileEntry> entries, MessageBar &messages);
    // Why the last trash() that answered false could not move its entry.
    QString lastTrashFailure() const { return m_lastTrashFailure; }
    // What the last trash() that answered true has to tell ("" for nothing):
    // that items which appeared in a folder while it was copied to the trash
    // of another volume were kept where they were.
    QString lastTrashNote() const { return m_lastTrashNote; }
    // The record of the entry the last trash() that answered true moved.
    qint64 lastTrashedId() const { return m_lastTrashedId; }
    // Puts the item back; the path it got: its old one, or a free name beside
    // it ("a (restored).txt") when that is taken.
    QCoro::Task<QString> restore(TrashItem item);
    QCoro::Task<void> deleteForever(TrashItem item);
    // Newest first; stops at the first failure. Phone items that cannot be
    // reached now are left alone; the result is how many were left so.
    QCoro::Task<int> emptyTrash();

    // "{ms since epoch}_{counter}", unique within a run.
    QString token();

    void setSelectedPhone(std::optional<TrashPhone> phone);
    // The phone a delete asked now is to act on, whatever is selected by the time it runs.
    const std::optional<TrashPhone> &selectedPhone() const { return m_phone; }
    // Short names of the devices now listed, by id.
    void setDeviceNames(QHash<QString, QString> names);
    // Names of the saved Wi-Fi devices, by the id the device list gives them.
    void setSavedDeviceNames(QHash<QString, QString> names);

    int count() const { return static_cast<int>(value().size()); }
    std::optional<TrashItem> find(qint64 id) const;
    // The item's file or folder is no longer in its trash folder.
    bool isMissing(qint64 id) const { return m_missing.contains(id); }
    // "" when the item can be restored or deleted now, else why not.
    QString unavailableReason(const TrashItem &item) const;
    // The device's short name when it is listed, else its saved name, else
    // the model it had when something was trashed on it; "" when none is known.
    QString deviceName(const QString &deviceId) const;

    // Settles pending records and looks up which items went missing; done
    // on start and on every change of phone, callable to wait for it.
    QCoro::Task<void> settle();

signals:
    // An item went back to its side; that side's pane should be re-read.
    void restored(tarnwick::FileLocation location);
    // "Show" on a restored item's message: its side's pane should open its
    // folder with the item as the current row.
    void showRequested(tarnwick::FileLocation location, const QString &path);
    // Missing items, the selected phone or the device names changed.
    void availabilityChanged();

private:
    std::shared_ptr<TrashService> store() const;
    QCoro::Task<void> reload();
    const TrashPhone *phoneFor(const TrashItem &item) const;
    bool isConnected(const TrashPhone &phone) const;
    QCoro::Task<void> reconcile(std::optional<TrashPhone> phone);
    QCoro::Task<void> findMissing();

    TrashServiceProvider &m_store;
    LocalFsServiceProvider &m_fs;
    qint64 m_tokenCounter = 0;
    std::optional<TrashPhone> m_phone;
    QHash<QString, QString> m_deviceNames;
    QHash<QString, QString> m_savedNames;
    // From the store: what each phone was called when something was trashed on it.
    QHash<QString, QString> m_recordedNames;
    bool m_deviceNamesTold = false;
    // Records written by a trash step still under way: not shown, not settled.
    QSet<qint64> m_inFlight;
    QString m_lastTrashFailure;
    QString m_lastTrashNote;
    qint64 m_lastTrashedId = 0;
    quint64 m_reloads = 0;
    quint64 m_shownReload = 0;
    QSet<qint64> m_missing;
};

} // namespace tarnwick
