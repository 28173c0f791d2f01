#include "features/browser/panes/pane_controller.h"

#include "core/async/on_worker.h"
#include "core/errors/errors.h"
#include "core/models/path_text.h"
#include "data/fs/local_fs_service.h"
#include "data/index/index_cache.h"
#include "data/remote/remote_source.h"
#include "data/settings/settings_service.h"
#include "data/sides/folder_side.h"
#include "features/browser/browser_providers.h"
#include "features/shell/local_fs_provider.h"
#include "features/shell/message_bar.h"
#include "features/shell/shell_providers.h"

#include <QTimer>

namespace tarnwick {

namespace {

int decimalDigits(qsizetype count)
{
    int digits = 1;
    while (count >= 10) {
        count /= 10;
        ++digits;
    }
    return digits;
}

// Our own refusals are already in the user's words; anything else is named
// by what was tried, followed by the tool's or the system's own text.
QString userText(const std::exception_ptr &error, const QString &context)
{
    try {
        std::rethrow_exception(error);
    } catch (const AdbException &adb) {
        return context + QStringLiteral(": ") + adb.message();
    } catch (const FileSystemException &) {
        return context + QStringLiteral(": ") + errorText(error);
    } catch (const AppException &own) {
        return own.message();
    } catch (...) {
        return context + QStringLiteral(": ") + errorText(error);
    }
}

} // namespace

PaneController::PaneController(PaneSide side, SettingsServiceProvider &settings, LocalFsServiceProvider &fs,
    IndexCacheProvider &cache, MessageBar &messages, SelectedDeviceProvider *device, SelectedSourceProvider *source)
    : ValueHolder(PaneState {})
    , m_side(side)
    , m_settings(settings)
    , m_fs(fs)
    , m_cache(cache)
    , m_messages(messages)
    , m_device(device)
    , m_source(source)
{
}

void PaneController::start()
{
    m_folderSide = makeSide();
    m_showHidden = m_settings.value().showHiddenFiles(m_side == PaneSide::device);
    if (m_device && m_source) {
        watch(*m_device, [this] { rebuildDevicePane(); });
        watch(*m_source, [this] { rebuildDevicePane(); });
    }
    apply(initialState());
    if (!value().error)
        queueNavigate(value().path);
}

// The only place that tells the panes apart: the computer's side is always
// there, the phone's only while a device and a way to reach it are selected.
std::shared_ptr<const FolderSide> PaneController::makeSide() const
{
    if (m_side == PaneSide::computer)
        return std::make_shared<ComputerSide>(m_fs.value());
    if (!m_device || !m_source)
        return nullptr;
    const std::optional<RemoteDevice> device = m_device->value();
    std::shared_ptr<const RemoteSource> source = m_source->value();
    if (!device || !source)
        return nullptr;
    return std::make_shared<PhoneSide>(std::move(source), device->id);
}

PaneState PaneController::initialState() const
{
    if (!m_folderSide)
        return PaneState::noDevice();
    PaneState state;
    state.path = m_folderSide->home();
    state.loading = true;
    return state;
}

void PaneController::rebuildDevicePane()
{
    ++m_generation; // whatever is still loading belongs to the previous device
    m_folderSide = makeSide();
    m_opening.reset();
    forgetHistory();
    m_foundPlaces.clear();
    ++m_placesRound;
    apply(initialState());
    if (!value().error)
        queueNavigate(value().path);
}

void PaneController::forgetHistory()
{
    m_back.clear();
    m_forward.clear();
}

// Runs once the current turn of the event loop is over; several requests in
// one turn (the device and its source change together) make one load.
void PaneController::queueNavigate(const QString &path)
{
    const bool scheduled = m_pendingNavigate.has_value();
    m_pendingNavigate = path;
    if (scheduled)
        return;
    QTimer::singleShot(0, this, [this] {
        const std::optional<QString> target = std::exchange(m_pendingNavigate, std::nullopt);
        if (target)
            navigate(*target);
    });
}

void PaneController::apply(PaneState next)
{
    next.showHidden = m_showHidden;
    // A filter belongs to the folder it was typed in.
    if (next.path != value().path)
        next.filter.clear();
    const bool refiltered = next.filter != value().filter || next.showHidden != value().showHidden;
    m_filter.update(next.entries, next.filter, next.showHidden);
    // Large folders get their names folded before the first keystroke needs them.
    constexpr qsizetype kFoldAheadFrom = 2000;
    if (m_filter.needsFolding() && m_filter.entries().size() >= kFoldAheadFrom
        && !m_filter.entries().isSharedWith(m_folding))
        foldNamesAhead(m_filter.entries());
    if (!m_filter.showsAll() && !next.selected.isEmpty()) {
        // Nothing acts on rows the user cannot see: they leave the selection.
        for (auto it = next.selected.begin(); it != next.selected.end();) {
            if (m_filter.shows(posixFileName(*it)))
                ++it;
            else
                it = next.selected.erase(it);
        }
    }
    m_model.showRows(m_filter.entries(), m_filter.rows(), next.selected, !refiltered);
    publish(std::move(next));
}

void PaneController::setFilter(const QString &text)
{
    if (text == value().filter)
        return;
    PaneState next = value();
    next.filter = text;
    apply(std::move(next));
}

void PaneController::setShowHidden(bool show)
{
    if (show == m_showHidden)
        return;
    m_showHidden = show;
    apply(value());
    rememberShowHidden(show);
}

QCoro::Task<void> PaneController::foldNamesAhead(QList<FileEntry> entries)
{
    QPointer<PaneController> self(this);
    m_folding = entries;
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    QCoro::Task<EntryFilter::FoldedNames> folding = onWorker([entries] { return EntryFilter::foldNames(entries); });
    EntryFilter::FoldedNames folded = co_await std::move(folding);
    if (!self)
        co_return;
    self->m_filter.adoptFolded(entries, std::move(folded));
    if (self->m_folding.isSharedWith(entries))
        self->m_folding = {};
}

QCoro::Task<void> PaneController::rememberShowHidden(bool show)
{
    QPointer<PaneController> self(this);
    const std::shared_ptr<SettingsService> settings = m_settings.shared();
    const bool devicePane = m_side == PaneSide::device;
    QString failure;
    try {
        co_await settings->setShowHiddenFiles(devicePane, show);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (self && !failure.isEmpty())
        m_messages.post(QStringLiteral("The choice about hidden files could not be remembered: ") + failure);
}

QCoro::Task<void> PaneController::navigate(QString path)
{
    m_pendingNavigate.reset();
    if (!m_folderSide || !m_folderSide->cacheKey().isEmpty())
        return loadCached(std::move(path));
    return loadLive(std::move(path));
}

QCoro::Task<void> PaneController::refresh()
{
    // While a folder opens the old one still shows: listing that again would
    // take the pane back (a trash that ends just after the user went up).
    return navigate(m_opening.value_or(value().path));
}

QCoro::Task<void> PaneController::refreshKeepingSelection()
{
    if (!m_folderSide || !m_folderSide->cacheKey().isEmpty() || value().loading)
        return refresh();
    return loadLive(value().path, true);
}

QCoro::Task<void> PaneController::loadLive(QString path, bool quiet)
{
    QPointer<PaneController> self(this);
    const quint64 generation = ++m_generation;
    m_opening = path;
    PaneState next = value();
    if (!quiet) {
        // Entries shown under a path are that folder's: another folder's would be
        // what a delete or copy then acts on.
        if (next.path != path) {
            next.entries.clear();
            next.selected.clear();
        }
        next.path = path;
        next.loading = true;
        next.error.reset();
        apply(next);
    }

    const std::shared_ptr<const FolderSide> side = m_folderSide;
    QList<FileEntry> listed;
    QString failure;
    try {
        listed = co_await side->list(path);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self || generation != m_generation)
        co_return;
    m_opening.reset();
    next = value();
    next.loading = false;
    if (!failure.isEmpty()) {
        // The folder could not be read (no permission, gone): it shows empty
        // with the reason, never with entries it may no longer hold.
        next.error = failure;
        next.entries.clear();
        next.selected.clear();
    } else {
        next.entries = sortEntries(std::move(listed), next.sortKey, next.sortAsc);
        QSet<QString> kept;
        if (quiet) {
            for (const FileEntry &entry : std::as_const(next.entries)) {
                if (next.selected.contains(entry.path))
                    kept.insert(entry.path);
            }
        }
        next.selected = std::move(kept);
        next.error.reset();
    }
    apply(std::move(next));
}

QCoro::Task<void> PaneController::loadCached(QString path)
{
    QPointer<PaneController> self(this);
    const std::shared_ptr<const FolderSide> side = m_folderSide;
    if (!side) {
        ++m_generation;
        m_opening.reset();
        apply(PaneState::noDevice());
        co_return;
    }
    path = side->folderPath(std::move(path));
    const QString deviceId = side->cacheKey();
    const quint64 generation = ++m_generation;
    m_opening = path;
    IndexCache &cache = m_cache.value();

    // The cache is read and written on its own thread: a folder of tens of
    // thousands of entries would otherwise freeze the window twice. Until
    // the cached listing is there, the old one shows with the progress line.
    if (!value().loading) {
        PaneState waiting = value();
        waiting.loading = true;
        apply(std::move(waiting));
    }
    QList<FileEntry> cached;
    QString cacheReplaced;
    try {
        cached = co_await cache.readDirInBackground(deviceId, path);
    } catch (const CacheReplacedException &replaced) {
        cacheReplaced = replaced.message();
    } catch (...) {
        // Only a cache: the live listing follows anyway.
        qWarning("%s", qPrintable(errorText(std::current_exception())));
    }
    if (self && !cacheReplaced.isEmpty() && !m_cacheFailureReported) {
        m_cacheFailureReported = true;
        m_messages.post(cacheReplaced);
    }
    if (!self || generation != m_generation)
        co_return;
    PaneState next = value();
    next.path = path;
    next.entries = sortEntries(std::move(cached), next.sortKey, next.sortAsc);
    next.loading = true;
    next.error.reset();
    next.selected.clear();
    apply(next);

    QList<FileEntry> live;
    QString failure;
    try {
        live = co_await side->list(path);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // A newer load, or another device, owns the pane now: drop this one, error or not.
    if (!self || generation != m_generation)
        co_return;
    const std::optional<RemoteDevice> now = m_device ? m_device->value() : std::nullopt;
    if (!now || now->id != deviceId)
        co_return;
    if (failure.isEmpty()) {
        // Only a cache: a write that fails (full disk, locked or damaged file)
        // never keeps the live listing off the screen. Said once per run.
        QString cacheFailure;
        try {
            co_await cache.cacheDirInBackground(deviceId, path, live);
        } catch (...) {
            cacheFailure = errorText(std::current_exception());
        }
        if (!self || generation != m_generation)
            co_return;
        if (!cacheFailure.isEmpty() && !m_cacheFailureReported) {
            m_cacheFailureReported = true;
            m_messages.post(QStringLiteral("Folder listings could not be saved for quick display: ") + cacheFailure);
        }
    }
    m_opening.reset();
    next = value();
    next.loading = false;
    if (!failure.isEmpty()) {
        next.error = failure;
    } else {
        next.entries = sortEntries(std::move(live), next.sortKey, next.sortAsc);
        next.selected.clear();
    }
    apply(std::move(next));
}

void PaneController::goUp()
{
    if (!m_folderSide)
        return;
    if (const std::optional<QString> parent = m_folderSide->parentFolder(value().path))
        open(*parent);
}

void PaneController::setSort(SortKey key)
{
    PaneState next = value();
    next.sortAsc = key == next.sortKey ? !next.sortAsc : true;
    next.sortKey = key;
    next.entries = sortEntries(std::move(next.entries), next.sortKey, next.sortAsc);
    apply(std::move(next));
}

void PaneController::toggleSelect(const QString &path)
{
    PaneState next = value();
    if (!next.selected.remove(path))
        next.selected.insert(path);
    apply(std::move(next));
}

void PaneController::selectAll()
{
    PaneState next = value();
    next.selected.clear();
    for (const FileEntry &entry : shownEntries())
        next.selected.insert(entry.path);
    apply(std::move(next));
}

void PaneController::setSelected(const QStringList &paths, bool selected)
{
    PaneState next = value();
    for (const QString &path : paths) {
        if (selected)
            next.selected.insert(path);
        else
            next.selected.remove(path);
    }
    apply(std::move(next));
}

void PaneController::clearSelection()
{
    PaneState next = value();
    next.selected.clear();
    apply(std::move(next));
}

// Renames on this pane's side, refusing to land on an existing item.
QCoro::Task<void> PaneController::moveOnSide(std::shared_ptr<const FolderSide> side, QString from, QString to)
{
    try {
        co_await side->rename(from, to);
    } catch (const NameTakenException &taken) {
        if (taken.isFolder().has_value())
            throw;
        throw NameTakenException(taken.name(), listedAsFolder(to));
    }
}

QCoro::Task<void> PaneController::rename(FileEntry entry, QString newName)
{
    QPointer<PaneController> self(this);
    const std::shared_ptr<const FolderSide> side = m_folderSide;
    if (newName.trimmed().isEmpty() || newName == entry.name || !side)
        co_return;
    const QString target = side->siblingPath(entry.path, newName);
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    QCoro::Task<void> renaming = moveOnSide(side, entry.path, target);
    co_await std::move(renaming);
    if (!self)
        co_return;
    tellRenamed(side, { { entry.path, target } }, entry.name, newName);
    co_await refresh();
}

QCoro::Task<void> PaneController::createFolder(QString name)
{
    QPointer<PaneController> self(this);
    const std::shared_ptr<const FolderSide> side = m_folderSide;
    if (name.trimmed().isEmpty() || !side)
        co_return;
    const QString target = side->childPath(value().path, name);
    try {
        co_await side->makeFolder(target);
    } catch (const NameTakenException &taken) {
        if (taken.isFolder().has_value())
            throw;
        throw NameTakenException(taken.name(), listedAsFolder(target));
    }
    if (self)
        co_await self->refresh();
}

QCoro::Task<void> PaneController::batchRename(QList<FileEntry> entries, QString pattern)
{
    QPointer<PaneController> self(this);
    const std::shared_ptr<const FolderSide> side = m_folderSide;
    if (entries.isEmpty() || pattern.trimmed().isEmpty() || !side)
        co_return;
    const int width = decimalDigits(entries.size());
    int number = 0;
    QList<std::pair<QString, QString>> done;
    QString firstOld;
    QString firstNew;
    try {
        for (const FileEntry &entry : std::as_const(entries)) {
            ++number;
            const QString newName = buildBatchName(pattern, entry.name, entry.isDir, number, width);
            if (newName == entry.name)
                continue;
            const QString target = side->siblingPath(entry.path, newName);
            if (!self)
                co_return;
            // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
            QCoro::Task<void> renaming = self->moveOnSide(side, entry.path, target);
            co_await std::move(renaming);
            if (done.isEmpty()) {
                firstOld = entry.name;
                firstNew = newName;
            }
            done.append({ entry.path, target });
        }
    } catch (...) {
        // What went through can still be taken back.
        if (self)
            self->tellRenamed(side, done, firstOld, firstNew);
        throw;
    }
    if (!self)
        co_return;
    tellRenamed(side, done, firstOld, firstNew);
    co_await refresh();
}

void PaneController::tellRenamed(const std::shared_ptr<const FolderSide> &side,
    QList<std::pair<QString, QString>> moves, const QString &oldName, const QString &newName)
{
    if (moves.isEmpty())
        return;
    const int count = static_cast<int>(moves.size());
    m_renames = Renames { m_renames.token + 1, side, std::move(moves) };
    emit renamed(m_renames.token, count, oldName, newName);
}

QCoro::Task<void> PaneController::undoRenames(quint64 token)
{
    QPointer<PaneController> self(this);
    if (token != m_renames.token || m_renames.moves.isEmpty())
        co_return;
    const std::shared_ptr<const FolderSide> side = m_renames.side.lock();
    if (!side || side != m_folderSide)
        throw AppException(QStringLiteral("The renamed items are on a phone that is no longer shown"));
    QList<std::pair<QString, QString>> moves = std::exchange(m_renames.moves, {});
    while (!moves.isEmpty()) {
        const std::pair<QString, QString> move = moves.takeLast();
        // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
        QCoro::Task<void> renaming = moveOnSide(side, move.second, move.first);
        try {
            co_await std::move(renaming);
        } catch (...) {
            if (self)
                self->refresh();
            throw;
        }
        if (!self)
            co_return;
    }
    co_await refresh();
}

bool PaneController::listedAsFolder(const QString &path) const
{
    for (const FileEntry &entry : value().entries) {
        if (entry.path == path)
            return entry.isDir;
    }
    return false;
}

QCoro::Task<void> PaneController::reportFailures(QCoro::Task<void> task, QString context)
{
    QPointer<PaneController> self(this);
    QString failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = userText(std::current_exception(), context);
    }
    if (self && !failure.isEmpty())
        emit self->operationFailed(failure);
}

void PaneController::open(const QString &path)
{
    if (m_folderSide) {
        const QString here = m_folderSide->folderPath(m_opening.value_or(value().path));
        if (m_folderSide->folderPath(path) != here) {
            m_back.append(here);
            m_forward.clear();
        }
    }
    navigate(path);
}

void PaneController::askFolderNames(const QString &folder)
{
    listFolderNames(folder);
}

QCoro::Task<void> PaneController::listFolderNames(QString folder)
{
    QPointer<PaneController> self(this);
    const std::shared_ptr<const FolderSide> side = m_folderSide;
    QStringList names;
    if (side) {
        try {
            // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
            QCoro::Task<QList<FileEntry>> listing = side->list(side->folderPath(folder));
            const QList<FileEntry> entries = co_await std::move(listing);
            for (const FileEntry &entry : entries) {
                if (entry.isDir)
                    names.append(entry.name);
            }
            names.sort(Qt::CaseInsensitive);
        } catch (...) {
            // A folder that cannot be read completes nothing.
        }
    }
    if (self)
        emit self->folderNamesFound(folder, names);
}

void PaneController::back()
{
    if (m_back.isEmpty() || !m_folderSide)
        return;
    m_forward.append(m_folderSide->folderPath(m_opening.value_or(value().path)));
    navigate(m_back.takeLast());
}

void PaneController::forward()
{
    if (m_forward.isEmpty() || !m_folderSide)
        return;
    m_back.append(m_folderSide->folderPath(m_opening.value_or(value().path)));
    navigate(m_forward.takeLast());
}

void PaneController::reload()
{
    refresh();
}

void PaneController::renameEntry(const QString &path, const QString &newName)
{
    for (const FileEntry &entry : value().entries) {
        if (entry.path == path) {
            reportFailures(rename(entry, newName), QStringLiteral("Could not rename \"%1\"").arg(entry.name));
            return;
        }
    }
}

void PaneController::makeFolder(const QString &name)
{
    reportFailures(createFolder(name), QStringLiteral("Could not create the folder \"%1\"").arg(name));
}

void PaneController::renameSelected(const QString &pattern)
{
    reportFailures(batchRename(value().selectedEntries(), pattern), QStringLiteral("Could not rename every item"));
}

QVariantList PaneController::crumbs() const
{
    QVariantList list;
    if (!m_folderSide)
        return list;
    for (const FolderSide::Crumb &crumb : m_folderSide->crumbs(value().path))
        list.append(QVariantMap { { QStringLiteral("name"), crumb.name }, { QStringLiteral("path"), crumb.path } });
    return list;
}

ComputerPaneProvider::ComputerPaneProvider(
    SettingsServiceProvider &settings, LocalFsServiceProvider &fs, IndexCacheProvider &cache, MessageBar &messages)
    : PaneController(PaneSide::computer, settings, fs, cache, messages, nullptr, nullptr)
{
}

std::unique_ptr<ComputerPaneProvider> ComputerPaneProvider::create(state::Container &container)
{
    auto pane = std::make_unique<ComputerPaneProvider>(container.get<SettingsServiceProvider>(),
        container.get<LocalFsServiceProvider>(), container.get<IndexCacheProvider>(), container.get<MessageBar>());
    pane->start();
    return pane;
}

DevicePaneProvider::DevicePaneProvider(SettingsServiceProvider &settings, LocalFsServiceProvider &fs,
    IndexCacheProvider &cache, MessageBar &messages, SelectedDeviceProvider &device, SelectedSourceProvider &source)
    : PaneController(PaneSide::device, settings, fs, cache, messages, &device, &source)
{
}

std::unique_ptr<DevicePaneProvider> DevicePaneProvider::create(state::Container &container)
{
    auto pane = std::make_unique<DevicePaneProvider>(container.get<SettingsServiceProvider>(),
        container.get<LocalFsServiceProvider>(), container.get<IndexCacheProvider>(), container.get<MessageBar>(),
        container.get<SelectedDeviceProvider>(), container.get<SelectedSourceProvider>());
    pane->start();
    return pane;
}

PaneController &paneFor(state::Container &container, PaneSide side)
{
    if (side == PaneSide::computer)
        return container.get<ComputerPaneProvider>();
    return container.get<DevicePaneProvider>();
}

} // namespace tarnwick
