#pragma once

#include "core/state/container.h"
#include "core/state/holder.h"
#include "features/browser/filter/entry_filter.h"
#include "features/browser/panes/entry_list_model.h"
#include "features/browser/panes/pane_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace tarnwick {

class FolderSide;
class IndexCache;
class IndexCacheProvider;
class LocalFsService;
class LocalFsServiceProvider;
class MessageBar;
class SettingsServiceProvider;
class SelectedDeviceProvider;
class SelectedSourceProvider;

// One pane's state: its folder, sorted entries, selection and loading. The
// computer pane starts at home; the device pane is rebuilt at the source's
// root whenever the selected device or source changes.
//
// Loads may overlap (a folder can be opened while another still lists): only
// the newest load of a pane applies its listing or its error.
class PaneController : public state::ValueHolder<PaneState> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(bool deviceSide READ isDeviceSide CONSTANT)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(int sortKey READ sortKey NOTIFY changed)
    Q_PROPERTY(bool sortAsc READ sortAsc NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(tarnwick::EntryListModel *entries READ entries CONSTANT)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY changed)
    Q_PROPERTY(bool showHidden READ showHidden WRITE setShowHidden NOTIFY changed)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY changed)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY changed)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY changed)
    Q_PROPERTY(QVariantList places READ places NOTIFY placesChanged)
public:
    PaneSide side() const { return m_side; }
    bool isDeviceSide() const { return m_side == PaneSide::device; }

    QString path() const { return value().path; }
    bool loading() const { return value().loading; }
    QString error() const { return value().error.value_or(QString()); }
    int sortKey() const { return static_cast<int>(value().sortKey); }
    bool sortAsc() const { return value().sortAsc; }
    int selectedCount() const { return static_cast<int>(value().selected.size()); }
    EntryListModel *entries() { return &m_model; }
    QString filter() const { return value().filter; }
    bool showHidden() const { return value().showHidden; }
    int shownCount() const { return m_model.count(); }
    int totalCount() const { return static_cast<int>(m_filter.total()); }
    bool canGoBack() const { return !m_back.isEmpty(); }
    bool canGoForward() const { return !m_forward.isEmpty(); }
    // The places to jump to: [{name, path, kind}], kind "standard", "volume" or "pinned".
    QVariantList places() const { return m_places; }
    // The rows as shown: the folder's entries less hidden names and those the
    // filter leaves out. Selection and everything acting on it stay within them.
    const QList<FileEntry> &shownEntries() const { return m_model.entries(); }
    // What the pane lists now; none while no phone is shown.
    std::shared_ptr<const FolderSide> folderSide() const { return m_folderSide; }

    void setFilter(const QString &text);
    // Remembered for this side in the settings store.
    void setShowHidden(bool show);

    QCoro::Task<void> navigate(QString path);
    QCoro::Task<void> refresh();
    // Lists the computer folder again without showing a load, keeping the
    // selected entries that are still there (changes made outside the app).
    QCoro::Task<void> refreshKeepingSelection();
    void goUp();
    void setSort(SortKey key);
    void toggleSelect(const QString &path);
    void selectAll();
    void clearSelection();

    // These fail with the error of the failing step; an existing item is never replaced.
    QCoro::Task<void> rename(FileEntry entry, QString newName);
    QCoro::Task<void> createFolder(QString name);
    QCoro::Task<void> batchRename(QList<FileEntry> entries, QString pattern);
    // Takes back the renames renamed(token, …) told of, newest first, on the
    // side they were made on; a name taken meanwhile stops it with NameTakenException.
    QCoro::Task<void> undoRenames(quint64 token);

    // ---- for QML; failures of the operations arrive as operationFailed(text)
    // Where the user goes (a folder, a crumb, up, a typed path, a place);
    // the folder left is remembered for back().
    Q_INVOKABLE void open(const QString &path);
    Q_INVOKABLE void up() { goUp(); }
    Q_INVOKABLE void back();
    Q_INVOKABLE void forward();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void sortBy(int key) { setSort(static_cast<SortKey>(key)); }
    Q_INVOKABLE void toggle(const QString &path) { toggleSelect(path); }
    Q_INVOKABLE void selectEverything() { selectAll(); }
    Q_INVOKABLE void clearSelected() { clearSelection(); }
    // Adds the paths to the selection, or takes them out of it, in one change.
    Q_INVOKABLE void setSelected(const QStringList &paths, bool selected);
    Q_INVOKABLE void renameEntry(const QString &path, const QString &newName);
    Q_INVOKABLE void makeFolder(const QString &name);
    Q_INVOKABLE void renameSelected(const QString &pattern);
    // The folder and its ancestors, for a breadcrumb: [{name, path}, ...].
    Q_INVOKABLE QVariantList crumbs() const;
    // Looks again for the side's places that exist; pinned ones show at once.
    Q_INVOKABLE void findPlaces();
    Q_INVOKABLE bool isPinned(const QString &folder) const;
    // Remembered for this phone (or the computer) in the settings store.
    Q_INVOKABLE void pinFolder(const QString &folder);
    Q_INVOKABLE void unpinFolder(const QString &folder);
    // Lists `folder` for the names of its folders; they arrive as folderNamesFound.
    Q_INVOKABLE void askFolderNames(const QString &folder);
    // The row to make current after the filter text changed (see EntryFilter).
    Q_INVOKABLE int typeAheadRow() const { return m_filter.typeAheadRow(); }

signals:
    // A rename, new folder or batch rename from QML failed; why, in words for the user.
    void operationFailed(const QString &message);
    // Renames the user made went through (a batch's done part when it failed
    // later): how many, and the first one's old and new name.
    void renamed(quint64 token, int count, const QString &oldName, const QString &newName);

    // The folders in `folder`, by name; none when it could not be listed.
    void folderNamesFound(const QString &folder, const QStringList &names);
    void placesChanged();

protected:
    // The device pane's providers are given only to the device pane.
    PaneController(PaneSide side, SettingsServiceProvider &settings, LocalFsServiceProvider &fs,
        IndexCacheProvider &cache, MessageBar &messages, SelectedDeviceProvider *device,
        SelectedSourceProvider *source);
    void start();

private:
    std::shared_ptr<const FolderSide> makeSide() const;
    QCoro::Task<void> loadLive(QString path, bool quiet = false);
    QCoro::Task<void> loadCached(QString path);
    QCoro::Task<void> moveOnSide(std::shared_ptr<const FolderSide> side, QString from, QString to);
    QCoro::Task<void> reportFailures(QCoro::Task<void> task, QString context);
    bool listedAsFolder(const QString &path) const;
    void apply(PaneState next);
    PaneState initialState() const;
    void rebuildDevicePane();
    void queueNavigate(const QString &path);
    void forgetHistory();
    QCoro::Task<void> rememberShowHidden(bool show);
    QCoro::Task<void> listFolderNames(QString folder);
    QCoro::Task<void> lookForPlaces(quint64 round);
    QString pinsKey() const;
    QStringList pins() const;
    QCoro::Task<void> writePins(QStringList pins);
    void showPlaces(QVariantList found);
    QCoro::Task<void> foldNamesAhead(QList<FileEntry> entries);
    struct Renames {
        quint64 token = 0;
        std::weak_ptr<const FolderSide> side;
        // From, to; in the order done.
        QList<std::pair<QString, QString>> moves;
    };
    void tellRenamed(const std::shared_ptr<const FolderSide> &side, QList<std::pair<QString, QString>> moves,
        const QString &oldName, const QString &newName);

    PaneSide m_side;
    SettingsServiceProvider &m_settings;
    LocalFsServiceProvider &m_fs;
    IndexCacheProvider &m_cache;
    MessageBar &m_messages;
    SelectedDeviceProvider *m_device;
    SelectedSourceProvider *m_source;
    // What the pane lists and changes; none while no phone is there to show.
    std::shared_ptr<const FolderSide> m_folderSide;
    EntryListModel m_model;
    EntryFilter m_filter;
    // The listing whose names a worker folds for the filter now.
    QList<FileEntry> m_folding;
    bool m_showHidden = false;
    quint64 m_generation = 0;
    // The folder the newest load opens, until it has shown it.
    std::optional<QString> m_opening;
    bool m_cacheFailureReported = false;
    std::optional<QString> m_pendingNavigate;
    // The newest renames, for undo.
    Renames m_renames;

    // Folders left by going somewhere, the newest last; and those left by back().
    QStringList m_back;
    QStringList m_forward;
    QVariantList m_places;
    // The places found last, before the pins are added.
    QVariantList m_foundPlaces;
    quint64 m_placesRound = 0;
};

class ComputerPaneProvider : public PaneController {
    Q_OBJECT
public:
    ComputerPaneProvider(
        SettingsServiceProvider &settings, LocalFsServiceProvider &fs, IndexCacheProvider &cache, MessageBar &messages);
    static std::unique_ptr<ComputerPaneProvider> create(state::Container &container);
};

class DevicePaneProvider : public PaneController {
    Q_OBJECT
public:
    DevicePaneProvider(SettingsServiceProvider &settings, LocalFsServiceProvider &fs, IndexCacheProvider &cache,
        MessageBar &messages, SelectedDeviceProvider &device, SelectedSourceProvider &source);
    static std::unique_ptr<DevicePaneProvider> create(state::Container &container);
};

PaneController &paneFor(state::Container &container, PaneSide side);

} // namespace tarnwick
