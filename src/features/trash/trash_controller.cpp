#include "features/trash/trash_controller.h"

#include "core/errors/errors.h"
#include "core/models/path_text.h"
#include "data/fs/local_fs_service.h"
#include "data/trash/trash_service.h"
#include "features/shell/local_fs_provider.h"
#include "features/shell/message_bar.h"
#include "features/shell/shell_providers.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

namespace tarnwick {

namespace {

constexpr int kMaxRestoreNames = 1000;

// "report.pdf" -> "report (restored).pdf", then "report (restored 2).pdf"; a
// leading dot does not start an extension.
QString restoredName(const QString &name, int attempt)
{
    const QString mark = attempt == 1 ? QStringLiteral(" (restored)") : QStringLiteral(" (restored %1)").arg(attempt);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name + mark;
    return name.left(dot) + mark + name.mid(dot);
}

QString candidatePath(const QString &originalPath, int attempt)
{
    if (attempt == 0)
        return originalPath;
    return posixJoin(posixParentPath(originalPath), restoredName(posixFileName(originalPath), attempt));
}

bool isTargetTaken(const FileSystemException &error, const QString &target)
{
    return error.code() == ErrorCode::alreadyExists && error.path() == target;
}

// Names in a folder; none when it cannot be listed.
QCoro::Task<std::optional<QSet<QString>>> localNames(std::shared_ptr<LocalFsService> fs, QString folder)
{
    QSet<QString> names;
    try {
        const QList<FileEntry> entries = co_await fs->list(folder);
        for (const FileEntry &entry : entries)
            names.insert(entry.name);
    } catch (...) {
        co_return std::nullopt;
    }
    co_return names;
}

QCoro::Task<std::optional<QSet<QString>>> phoneNames(std::shared_ptr<const RemoteSource> source, QString folder)
{
    QSet<QString> names;
    try {
        const QString listed = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        const QList<FileEntry> entries = co_await source->list(listed);
        for (const FileEntry &entry : entries)
            names.insert(entry.name);
    } catch (...) {
        co_return std::nullopt;
    }
    co_return names;
}

enum class Whereabouts { inTrash, atHome, unknown };

// Where a phone item is after a move into the trash that failed or answered
// late: the phone may have moved it all the same, so only what is seen there
// decides. Unknown unless the trash folder could be read.
QCoro::Task<Whereabouts> phoneWhereabouts(
    std::shared_ptr<const RemoteSource> source, QString originalPath, QString trashedPath)
{
    const std::optional<QSet<QString>> inTrash = co_await phoneNames(source, posixParentPath(trashedPath));
    if (!inTrash)
        co_return Whereabouts::unknown;
    if (inTrash->contains(posixFileName(trashedPath)))
        co_return Whereabouts::inTrash;
    const std::optional<QSet<QString>> atHome = co_await phoneNames(source, posixParentPath(originalPath));
    if (atHome && atHome->contains(posixFileName(originalPath)))
        co_return Whereabouts::atHome;
    co_return Whereabouts::unknown;
}

} // namespace

// The records are read on the store's worker: the list fills in when they arrive.
TrashController::TrashController(TrashServiceProvider &store, LocalFsServiceProvider &fs)
    : ValueHolder(QList<TrashItem>())
    , m_store(store)
    , m_fs(fs)
{
    settle();
}

std::unique_ptr<TrashController> TrashController::create(state::Container &container)
{
    return std::make_unique<TrashController>(
        container.get<TrashServiceProvider>(), container.get<LocalFsServiceProvider>());
}

QString TrashController::token()
{
    return QStringLiteral("%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(m_tokenCounter++);
}

std::shared_ptr<TrashService> TrashController::store() const
{
    return m_store.shared();
}

// A read never replaces one started after it; one that fails leaves the list
// as it was. When it completes, the list is at least as new as the read.
QCoro::Task<void> TrashController::reload()
{
    QPointer<TrashController> self(this);
    const quint64 generation = ++m_reloads;
    const std::shared_ptr<TrashService> records = store();
    QList<TrashItem> items;
    QHash<QString, QString> names;
    try {
        items = co_await records->allInBackground();
        names = co_await records->deviceNamesInBackground();
    } catch (...) {
        co_return;
    }
    if (!self || generation < m_shownReload)
        co_return;
    m_shownReload = generation;
    if (names != m_recordedNames) {
        m_recordedNames = std::move(names);
        emit availabilityChanged();
    }
    if (!m_inFlight.isEmpty())
        items.removeIf([this](const TrashItem &item) { return m_inFlight.contains(item.id); });
    publish(std::move(items));
}

void TrashController::setSelectedPhone(std::optional<TrashPhone> phone)
{
    const bool same = phone.has_value() == m_phone.has_value()
        && (!phone
            || (phone->deviceId == m_phone->deviceId && phone->source == m_phone->source
                && phone->name == m_phone->name));
    if (same)
        return;
    m_phone = std::move(phone);
    emit availabilityChanged();
    settle();
}

void TrashController::setDeviceNames(QHash<QString, QString> names)
{
    m_deviceNamesTold = true;
    if (names == m_deviceNames)
        return;
    m_deviceNames = std::move(names);
    emit availabilityChanged();
}

std::optional<TrashItem> TrashController::find(qint64 id) const
{
    for (const TrashItem &item : value()) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

void TrashController::setSavedDeviceNames(QHash<QString, QString> names)
{
    if (names == m_savedNames)
        return;
    m_savedNames = std::move(names);
    emit availabilityChanged();
}

// Never the id: "adb:R58M1" says nothing to the user.
QString TrashController::deviceName(const QString &deviceId) const
{
    if (m_phone && m_phone->deviceId == deviceId && !m_phone->name.isEmpty())
        return m_phone->name;
    for (const QHash<QString, QString> *names : { &m_deviceNames, &m_savedNames, &m_recordedNames }) {
        const QString name = names->value(deviceId);
        if (!name.isEmpty())
            return name;
    }
    return {};
}

// Records from before device ids were kept belong to whichever phone is selected.
const TrashPhone *TrashController::phoneFor(const TrashItem &item) const
{
    if (!m_phone || !m_phone->source)
        return nullptr;
    if (item.deviceSerial && *item.deviceSerial != m_phone->deviceId)
        return nullptr;
    return &*m_phone;
}

// The selected phone, or one the device list still shows; with no device
// list told, nothing says a phone has gone.
bool TrashController::isConnected(const TrashPhone &phone) const
{
    return !m_deviceNamesTold || (m_phone && m_phone->deviceId == phone.deviceId)
        || m_deviceNames.contains(phone.deviceId);
}

QString TrashController::unavailableReason(const TrashItem &item) const
{
    if (item.location != FileLocation::device || phoneFor(item))
        return {};
    if (!item.deviceSerial)
        return QStringLiteral("No phone is connected");
    const QString name = deviceName(*item.deviceSerial);
    if (m_deviceNames.contains(*item.deviceSerial))
        return name.isEmpty() ? QStringLiteral("On a phone that is not the selected one")
                              : QStringLiteral("On %1, which is not the selected phone").arg(name);
    return name.isEmpty() ? QStringLiteral("On a phone that is not connected")
                          : QStringLiteral("On %1, which is not connected").arg(name);
}

namespace {

// The error's own words without its kind: the message bar adds its own.
QString failureText(const std::exception_ptr &error)
{
    return errorText(error, ErrorTextForm::messageOnly);
}

} // namespace

QCoro::Task<bool> TrashController::trash(FileEntry entry)
{
    return trash(std::move(entry), m_phone);
}

QCoro::Task<TrashController::Trashed> TrashController::trashAll(QList<FileEntry> entries, MessageBar &messages)
{
    QPointer<TrashController> self(this);
    const std::optional<TrashPhone> phone = m_phone;
    int failed = 0;
    QString firstReason;
    Trashed trashed;
    for (const FileEntry &entry : entries) {
        const bool ok = co_await trash(entry, phone);
        if (!self)
            co_return trashed;
        if (ok)
            trashed.records.append(m_lastTrashedId);
        if (!ok && failed++ == 0)
            firstReason = m_lastTrashFailure;
        else if (ok && !m_lastTrashNote.isEmpty())
            trashed.notes.append(QStringLiteral("\"%1\" is in the trash; %2").arg(entry.name, m_lastTrashNote));
    }
    if (failed > 0) {
        QString text = QStringLiteral("Could not delete %1 item(s)").arg(failed);
        if (!firstReason.isEmpty())
            text += QStringLiteral(": ") + firstReason;
        messages.post(text);
    }
    co_return trashed;
}

QCoro::Task<bool> TrashController::trash(FileEntry entry, std::optional<TrashPhone> phone)
{
    QPointer<TrashController> self(this);
    const QString tokenText = token();
    const QString trashedName = tokenText + QStringLiteral("__") + entry.name;
    const std::shared_ptr<TrashService> store = this->store();
    const bool onPhone = entry.location == FileLocation::device;
    m_lastTrashFailure.clear();
    m_lastTrashNote.clear();
    m_lastTrashedId = 0;
    if (onPhone && (!phone || !phone->source || phone->deviceId.isEmpty())) {
        m_lastTrashFailure = QStringLiteral("No authorized device connected");
        co_return false;
    }
    if (onPhone && !isConnected(*phone)) {
        m_lastTrashFailure = QStringLiteral("%1 was not deleted: %2 is not connected")
                                 .arg(entry.name, phone->name.isEmpty() ? QStringLiteral("the phone") : phone->name);
        co_return false;
    }
    const std::shared_ptr<const RemoteSource> source = onPhone ? phone->source : nullptr;
    const std::shared_ptr<LocalFsService> fs = m_fs.value();
    QString target = onPhone ? source->trashDirFor(entry.path) + QLatin1Char('/') + trashedName : QString();

    qint64 id = 0;
    try {
        if (onPhone) {
            co_await source->mkdir(posixParentPath(target));
        } else {
            // On the item's own volume where it can be, so trashing is a rename.
            const QString homeTrash = store->trashDir();
            const QString folder = co_await fs->trashFolderFor(entry.path, homeTrash);
            target = QDir(folder).filePath(trashedName);
        }
        if (!self)
            co_return false;
        // Recorded before the move: a crash after it leaves a pending record
        // that the next start settles, never an item nobody knows of.
        // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
        const std::optional<QString> serial = onPhone ? std::optional<QString>(phone->deviceId) : std::nullopt;
        const QDateTime now = QDateTime::currentDateTime();
        id = co_await store->addPendingInBackground(
            entry.location, entry.name, entry.path, target, entry.isDir, entry.size, now, serial);
        if (!self)
            co_return false; // pending, the item in place: the next start drops the record
        if (onPhone && !phone->name.isEmpty() && m_recordedNames.value(phone->deviceId) != phone->name) {
            m_recordedNames.insert(phone->deviceId, phone->name);
            try {
                co_await store->rememberDeviceNameInBackground(phone->deviceId, phone->name);
            } catch (...) {
                // Only the name is lost: the record stays usable and names no phone once it is gone.
            }
            if (!self)
                co_return false;
        }
    } catch (...) {
        if (self)
            self->m_lastTrashFailure = failureText(std::current_exception());
        co_return false;
    }
    m_inFlight.insert(id);

    bool moved = false;
    try {
        int kept = 0;
        if (onPhone)
            co_await source->move(entry.path, target);
        else
            kept = co_await fs->move(entry.path, target);
        // Read after the catch when a later step throws; the analyzer does not follow exceptions.
        moved = true; // NOLINT(clang-analyzer-deadcode.DeadStores)
        if (!self)
            co_return false; // still pending: settled at the next start
        co_await store->markDoneInBackground(id);
        if (!self)
            co_return false;
        if (kept > 0)
            m_lastTrashNote = QStringLiteral("%1 items appeared meanwhile and were kept").arg(kept);
        m_inFlight.remove(id);
        co_await reload();
        if (self)
            self->m_lastTrashedId = id;
        co_return true;
    } catch (...) {
        if (self)
            self->m_lastTrashFailure = failureText(std::current_exception());
    }
    if (!self)
        co_return false;
    if (onPhone && !moved) {
        // A failed or late answer is no proof the phone did not move it: the
        // record goes only once the item is seen at its old path, and stays
        // when it is seen in the trash. Seen nowhere, it stays pending and is
        // settled by looking when this phone is next selected.
        const Whereabouts where = co_await phoneWhereabouts(source, entry.path, target);
        if (!self)
            co_return false;
        try {
            if (where == Whereabouts::inTrash)
                co_await store->markDoneInBackground(id);
            else if (where == Whereabouts::atHome)
                co_await store->removeInBackground(id);
        } catch (...) {
            // Stays pending; the next look settles it the same way.
        }
        if (where == Whereabouts::inTrash) {
            m_lastTrashFailure.clear();
            m_lastTrashedId = id;
        }
        m_inFlight.remove(id);
        co_await reload();
        if (!self)
            co_return false;
        findMissing();
        co_return where == Whereabouts::inTrash;
    }
    // The item must not sit in the trash without a done record: put it back.
    bool inPlace = !moved;
    if (moved) {
        try {
            if (onPhone)
                co_await source->move(target, entry.path);
            else
                co_await fs->move(target, entry.path);
            inPlace = true;
        } catch (...) {
        }
        if (!self)
            co_return false;
    }
    if (inPlace) {
        try {
            co_await store->removeInBackground(id);
        } catch (...) {
            // Stays pending; the item is at its old path, so the next start drops it.
        }
        if (!self)
            co_return false;
    }
    m_inFlight.remove(id);
    co_await reload();
    if (!self)
        co_return false;
    findMissing();
    co_return false;
}

QCoro::Task<QString> TrashController::restore(TrashItem item)
{
    QPointer<TrashController> self(this);
    if (m_missing.contains(item.id))
        throw AppException(QStringLiteral("\"%1\" is no longer in the trash folder; it was removed outside "
                                          "Android Tarnwick")
                               .arg(item.name));
    const QString parent = posixParentPath(item.originalPath);
    QString restoredTo;
    if (item.location == FileLocation::device) {
        const TrashPhone *phone = phoneFor(item);
        if (!phone)
            throw AppException(unavailableReason(item));
        const std::shared_ptr<const RemoteSource> source = phone->source;
        co_await source->mkdir(parent);
        // Pick a free name first; the phone's move refuses an occupied
        // target, so a name taken meanwhile fails the restore instead of
        // replacing what took it.
        const std::optional<QSet<QString>> taken = co_await phoneNames(source, parent);
        if (!taken)
            throw AppException(QStringLiteral("Could not read the folder %1").arg(parent));
        for (int attempt = 0; attempt < kMaxRestoreNames && restoredTo.isEmpty(); ++attempt) {
            const QString candidate = candidatePath(item.originalPath, attempt);
            if (!taken->contains(posixFileName(candidate)))
                restoredTo = candidate;
        }
        if (restoredTo.isEmpty())
            throw AppException(QStringLiteral("No free name for \"%1\" in %2").arg(item.name, parent));
        co_await source->move(item.trashedPath, restoredTo);
    } else {
        const std::shared_ptr<LocalFsService> fs = m_fs.value();
        co_await fs->mkdir(parent);
        // The local move refuses an occupied target in one step; try the next name then.
        for (int attempt = 0; attempt < kMaxRestoreNames && restoredTo.isEmpty(); ++attempt) {
            const QString candidate = candidatePath(item.originalPath, attempt);
            try {
                co_await fs->move(item.trashedPath, candidate);
                restoredTo = candidate;
            } catch (const FileSystemException &error) {
                if (!isTargetTaken(error, candidate))
                    throw;
            }
        }
        if (restoredTo.isEmpty())
            throw AppException(QStringLiteral("No free name for \"%1\" in %2").arg(item.name, parent));
    }
    if (!self)
        co_return restoredTo;
    const std::shared_ptr<TrashService> records = store();
    co_await records->removeInBackground(item.id);
    if (!self)
        co_return restoredTo;
    co_await reload();
    if (!self)
        co_return restoredTo;
    emit restored(item.location);
    co_return restoredTo;
}

QCoro::Task<void> TrashController::deleteForever(TrashItem item)
{
    QPointer<TrashController> self(this);
    const std::shared_ptr<TrashService> records = store();
    if (item.location == FileLocation::device) {
        const TrashPhone *phone = phoneFor(item);
        if (!phone)
            throw AppException(unavailableReason(item));
        const std::shared_ptr<const RemoteSource> source = phone->source;
        // rm -rf on whatever a damaged record names would destroy it for good.
        if (!source->isInTrash(item.trashedPath))
            throw AppException(QStringLiteral("\"%1\" was not deleted: its trash record is damaged (%2 is not "
                                              "inside a trash folder of the phone)")
                                   .arg(item.name, item.trashedPath));
        co_await source->remove(item.trashedPath);
    } else {
        const std::shared_ptr<LocalFsService> fs = m_fs.value();
        // A record is data from a file: never let it aim the delete elsewhere.
        const bool inside = co_await fs->liesInTrash(item.trashedPath, records->trashDir());
        if (!inside)
            throw AppException(QStringLiteral("The trash record of \"%1\" is damaged: %2 is not inside a trash "
                                              "folder, so nothing was deleted")
                                   .arg(item.name, item.trashedPath));
        co_await fs->remove(item.trashedPath);
    }
    if (!self)
        co_return;
    co_await records->removeInBackground(item.id);
    if (!self)
        co_return;
    m_missing.remove(item.id);
    co_await reload();
}

QCoro::Task<int> TrashController::emptyTrash()
{
    QPointer<TrashController> self(this);
    const QList<TrashItem> items = value();
    int left = 0;
    for (const TrashItem &item : items) {
        if (!self)
            co_return left;
        if (item.location == FileLocation::device && !self->phoneFor(item)) {
            ++left;
            continue;
        }
        co_await self->deleteForever(item);
    }
    co_return left;
}

QCoro::Task<void> TrashController::settle()
{
    QPointer<TrashController> self(this);
    co_await reload();
    if (!self)
        co_return;
    co_await reconcile(std::nullopt);
    if (!self)
        co_return;
    if (m_phone && m_phone->source) {
        co_await reconcile(m_phone);
        if (!self)
            co_return;
    }
    co_await findMissing();
}

// A pending record whose item is in the trash folder is kept; one whose item
// is still at its old path is dropped. One found in neither place is kept and
// shows as missing: nothing says where the item went. A computer item's copy
// to another volume that was cut short lies under its hidden name beside the
// trashed path; the original was not touched yet, so that copy goes.
QCoro::Task<void> TrashController::reconcile(std::optional<TrashPhone> phone)
{
    QPointer<TrashController> self(this);
    const std::shared_ptr<TrashService> store = this->store();
    const std::shared_ptr<LocalFsService> fs = m_fs.value();
    QList<TrashItem> pending;
    try {
        const QList<TrashItem> unsettled = co_await store->pendingInBackground();
        if (!self)
            co_return;
        for (const TrashItem &item : unsettled) {
            if (m_inFlight.contains(item.id))
                continue;
            const bool mine = phone ? item.location == FileLocation::device && item.deviceSerial == phone->deviceId
                                    : item.location == FileLocation::computer;
            if (mine)
                pending.append(item);
        }
    } catch (...) {
        co_return;
    }
    if (pending.isEmpty())
        co_return;
    // Each record is settled against the trash folder it lies in: a phone has
    // one on each of its volumes, a computer item lies on its own volume.
    QHash<QString, std::optional<QSet<QString>>> trashListings;
    bool changed = false;
    for (const TrashItem &item : std::as_const(pending)) {
        if (!self)
            co_return;
        const QString trashFolder = posixParentPath(item.trashedPath);
        if (!trashListings.contains(trashFolder)) {
            std::optional<QSet<QString>> names;
            if (phone)
                names = co_await phoneNames(phone->source, trashFolder);
            else
                names = co_await localNames(fs, trashFolder);
            if (!self)
                co_return;
            trashListings.insert(trashFolder, names);
        }
        const std::optional<QSet<QString>> inTrash = trashListings.value(trashFolder);
        try {
            if (inTrash && inTrash->contains(posixFileName(item.trashedPath))) {
                co_await store->markDoneInBackground(item.id);
                changed = true;
                continue;
            }
            const QString parent = posixParentPath(item.originalPath);
            std::optional<QSet<QString>> atHome;
            if (phone)
                atHome = co_await phoneNames(phone->source, parent);
            else
                atHome = co_await localNames(fs, parent);
            if (!self)
                co_return;
            if (atHome && atHome->contains(posixFileName(item.originalPath))) {
                const QString partial = crossVolumeCopyPath(item.trashedPath);
                if (!phone && inTrash && inTrash->contains(posixFileName(partial))) {
                    // Only inside a trash folder, as a final delete: a damaged record names no user's file.
                    const bool inside = co_await fs->liesInTrash(partial, store->trashDir());
                    if (inside)
                        co_await fs->remove(partial);
                }
                co_await store->removeInBackground(item.id);
                changed = true;
            } else if (inTrash) {
                co_await store->markDoneInBackground(item.id);
                changed = true;
            }
        } catch (...) {
            // Left pending; tried again next time.
        }
    }
    if (self && changed)
        co_await reload();
}

QCoro::Task<void> TrashController::findMissing()
{
    QPointer<TrashController> self(this);
    const std::shared_ptr<LocalFsService> fs = m_fs.value();
    const QString trashDir = store()->trashDir();
    const std::optional<TrashPhone> phone = m_phone;
    // Only what was in the trash before the folders were read can be judged
    // by them; an item trashed meanwhile is not missing from a listing taken
    // before it arrived.
    QSet<qint64> judged;
    QSet<QString> computerFolders { trashDir };
    // The phone's trash folders in use: its own and those of its other volumes.
    QStringList phoneFolders;
    if (phone && phone->source)
        phoneFolders.append(phone->source->trashDir());
    for (const TrashItem &item : value()) {
        if (m_inFlight.contains(item.id))
            continue;
        judged.insert(item.id);
        const QString folder = posixParentPath(item.trashedPath);
        if (item.location == FileLocation::computer)
            computerFolders.insert(folder);
        else if (phone && phone->source && phoneFor(item) && !phoneFolders.contains(folder))
            phoneFolders.append(folder);
    }
    // Computer items by the trash folder they lie in: the app's own, or one
    // at the top of their volume. A folder that cannot be read (a drive not
    // there now) judges nothing.
    QHash<QString, std::optional<QSet<QString>>> computerNames;
    const QStringList folders(computerFolders.begin(), computerFolders.end());
    for (const QString &folder : folders) {
        std::optional<QSet<QString>> names;
        if (folder == trashDir) {
            // No trash folder at all: every computer item is missing.
            const std::optional<QSet<QString>> support = co_await localNames(fs, posixParentPath(trashDir));
            if (support && !support->contains(posixFileName(trashDir)))
                names = QSet<QString>();
            else if (support)
                names = co_await localNames(fs, trashDir);
        } else {
            names = co_await localNames(fs, folder);
        }
        if (!self)
            co_return;
        computerNames.insert(folder, names);
    }
    QHash<QString, std::optional<QSet<QString>>> phoneTrash;
    if (phone && phone->source) {
        for (const QString &folder : std::as_const(phoneFolders)) {
            const std::optional<QSet<QString>> names = co_await phoneNames(phone->source, folder);
            if (!self)
                co_return;
            phoneTrash.insert(folder, names);
        }
    }
    if (!self)
        co_return;
    QSet<qint64> missing;
    for (const TrashItem &item : value()) {
        const QString name = posixFileName(item.trashedPath);
        if (!judged.contains(item.id) || m_inFlight.contains(item.id)) {
            if (m_missing.contains(item.id))
                missing.insert(item.id);
        } else if (item.location == FileLocation::computer) {
            const std::optional<QSet<QString>> names = computerNames.value(posixParentPath(item.trashedPath));
            if (names ? !names->contains(name) : m_missing.contains(item.id))
                missing.insert(item.id);
        } else if (phoneFor(item) && phone && phone->deviceId == m_phone->deviceId) {
            // A phone listing cannot show a name with a line break faithfully: never call that one missing.
            const bool listable = !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
            const std::optional<QSet<QString>> names = phoneTrash.value(posixParentPath(item.trashedPath));
            if (names && listable ? !names->contains(name) : m_missing.contains(item.id))
                missing.insert(item.id);
        } else if (m_missing.contains(item.id)) {
            missing.insert(item.id);
        }
    }
    if (missing != m_missing) {
        m_missing = std::move(missing);
        emit availabilityChanged();
    }
}

} // namespace tarnwick
