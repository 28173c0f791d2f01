#include "features/browser/drag_out/drag_out_controller.h"

#include "core/async/on_worker.h"
#include "core/errors/errors.h"
#include "data/fs/local_fs_service.h"
#include "features/browser/browser_providers.h"
#include "features/browser/panes/pane_controller.h"
#include "features/browser/transfers/transfer_controller.h"
#include "features/shell/message_bar.h"
#include "features/shell/qml_singleton.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTimer>

namespace tarnwick {

DragOutController::DragOutController(TransferController &transfers, PaneController &computerPane,
    PaneController &devicePane, SelectedDeviceProvider &device, MessageBar &messages, QString root)
    : m_transfers(transfers)
    , m_computerPane(computerPane)
    , m_devicePane(devicePane)
    , m_device(device)
    , m_messages(messages)
    , m_root(std::move(root))
    , m_prefix(QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-'))
{
    const QString folder = m_root;
    const QString prefix = m_prefix;
    onWorker([folder, prefix] { removeStale(folder, prefix); });
}

DragOutController::~DragOutController()
{
    removeOwnFolders();
}

std::unique_ptr<DragOutController> DragOutController::create(state::Container &container)
{
    return std::make_unique<DragOutController>(container.get<TransferController>(),
        paneFor(container, PaneSide::computer), paneFor(container, PaneSide::device),
        container.get<SelectedDeviceProvider>(), container.get<MessageBar>(), defaultRoot());
}

DragOutController *DragOutController::create(QQmlEngine *engine, QJSEngine *)
{
    return qmlSingleton<DragOutController>(engine, "DragOutController");
}

QString DragOutController::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/tarnwick-drag");
}

void DragOutController::removeStale(const QString &root, const QString &ownPrefix)
{
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-3600LL * kStaleHours);
    const QFileInfoList folders = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &folder : folders) {
        if (!folder.fileName().startsWith(ownPrefix) && folder.lastModified().toUTC() < limit)
            QDir(folder.filePath()).removeRecursively();
    }
}

// At quit: no later turn of the event loop will come, so this one waits for the disk.
void DragOutController::removeOwnFolders()
{
    const QFileInfoList folders
        = QDir(m_root).entryInfoList({ m_prefix + QLatin1Char('*') }, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &folder : folders)
        QDir(folder.filePath()).removeRecursively();
}

void DragOutController::setPreparing(bool preparing)
{
    if (m_preparing == preparing)
        return;
    m_preparing = preparing;
    emit preparingChanged();
}

QList<FileEntry> DragOutController::draggedEntries(bool fromDevice, const QString &path) const
{
    const PaneState &state = pane(fromDevice).value();
    const bool whole = state.selected.contains(path);
    QList<FileEntry> entries;
    for (const FileEntry &entry : state.entries) {
        if (whole ? state.selected.contains(entry.path) : entry.path == path)
            entries.append(entry);
    }
    return entries;
}

QString DragOutController::signature(const QList<FileEntry> &entries) const
{
    const std::optional<RemoteDevice> device = m_device.value();
    QStringList parts { device ? device->id : QString() };
    for (const FileEntry &entry : entries) {
        parts << entry.path << QString::number(entry.size)
              << QString::number(entry.modified ? entry.modified->toMSecsSinceEpoch() : 0);
    }
    return parts.join(QChar(0));
}

QMimeData *DragOutController::mimeData(bool fromDevice, const QList<FileEntry> &entries, const QList<QUrl> &urls) const
{
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    QJsonArray paths;
    for (const FileEntry &entry : entries)
        paths.append(entry.path);
    const QJsonObject payload { { QStringLiteral("side"),
                                    fromDevice ? QStringLiteral("device") : QStringLiteral("computer") },
        { QStringLiteral("paths"), paths } };
    mime->setData(entriesFormat(), QJsonDocument(payload).toJson(QJsonDocument::Compact));
    return mime;
}

QCoro::Task<QList<QUrl>> DragOutController::localUrls(bool fromDevice, QList<FileEntry> entries)
{
    QList<QUrl> urls;
    if (!fromDevice) {
        for (const FileEntry &entry : entries)
            urls.append(QUrl::fromLocalFile(entry.path));
        co_return urls;
    }
    TransferController &transfers = m_transfers;
    if (entries.isEmpty() || transfers.isBusy())
        co_return urls;
    QPointer<DragOutController> self(this);
    const QString folder = m_root + QLatin1Char('/') + m_prefix + QString::number(++m_folders);
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    QCoro::Task<bool> making = onWorker([folder] { return QDir().mkpath(folder); });
    const bool made = co_await std::move(making);
    if (!self || !made)
        co_return urls;
    co_await transfers.pullInto(entries, folder);
    if (!self)
        co_return urls;
    const std::optional<TransferState> state = transfers.value();
    const bool whole = state && state->done && !state->error && !state->cancelled && state->mismatched.isEmpty()
        && state->skipped == 0;
    QStringList files;
    for (const FileEntry &entry : entries)
        files.append(folder + QLatin1Char('/') + entry.name);
    // Only what landed in the drag folder itself is handed to the drop: a
    // name that points elsewhere would offer a file the pull never wrote.
    QCoro::Task<bool> checking = onWorker([files, folder] {
        return std::all_of(files.cbegin(), files.cend(), [&folder](const QString &file) {
            try {
                requireDirectlyIn(folder, file);
            } catch (const FileSystemException &) {
                return false;
            }
            return QFileInfo::exists(file);
        });
    });
    const bool present = co_await std::move(checking) && whole;
    if (!present) {
        onWorker([folder] { QDir(folder).removeRecursively(); });
        co_return urls;
    }
    for (const QString &file : files)
        urls.append(QUrl::fromLocalFile(file));
    co_return urls;
}

void DragOutController::openWithDefaultApp(bool fromDevice, const QString &path)
{
    for (const FileEntry &entry : pane(fromDevice).value().entries) {
        if (entry.path == path && !entry.isDir) {
            openFile(fromDevice, entry);
            return;
        }
    }
}

QCoro::Task<void> DragOutController::openFile(bool fromDevice, FileEntry entry)
{
    QPointer<DragOutController> self(this);
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    QCoro::Task<QList<QUrl>> fetching = localUrls(fromDevice, { entry });
    const QList<QUrl> urls = co_await std::move(fetching);
    // An unfinished pull has already said why in the transfer bar.
    if (!self || urls.isEmpty())
        co_return;
    if (!QDesktopServices::openUrl(urls.first()))
        m_messages.post(QStringLiteral("No application on this computer opens %1").arg(entry.name));
}

void DragOutController::dragRows(bool fromDevice, const QString &path, QObject *source)
{
    const QList<FileEntry> entries = draggedEntries(fromDevice, path);
    if (entries.isEmpty())
        return;
    if (!fromDevice) {
        QList<QUrl> urls;
        for (const FileEntry &entry : entries)
            urls.append(QUrl::fromLocalFile(entry.path));
        startDrag(mimeData(false, entries, urls));
        return;
    }
    dragFromDevice(entries, QPointer<QObject>(source));
}

QCoro::Task<void> DragOutController::dragFromDevice(QList<FileEntry> entries, QPointer<QObject> source)
{
    if (m_preparing)
        co_return;
    const QString key = signature(entries);
    const QList<QUrl> ready = m_ready.value(key);
    if (!ready.isEmpty() && std::all_of(ready.cbegin(), ready.cend(), [](const QUrl &url) {
            return QFileInfo::exists(url.toLocalFile());
        })) {
        startDrag(mimeData(true, entries, ready));
        co_return;
    }
    MessageBar &messages = m_messages;
    if (m_transfers.isBusy()) {
        messages.post(QStringLiteral("Wait for the running transfer to finish, then drag again"));
        co_return;
    }
    QPointer<DragOutController> self(this);
    setPreparing(true);
    const QList<QUrl> urls = co_await localUrls(true, entries);
    if (!self)
        co_return;
    setPreparing(false);
    if (urls.isEmpty())
        co_return; // the transfer bar tells what went wrong
    m_ready.insert(key, urls);
    if (source && (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        startDrag(mimeData(true, entries, urls));
        co_return;
    }
    messages.post(entries.size() == 1
            ? QStringLiteral("\u201C%1\u201D is ready \u2014 drag it again to drop it").arg(entries.first().name)
            : QStringLiteral("%1 items are ready \u2014 drag them again to drop them").arg(entries.size()));
}

// QDrag::exec runs the platform's drag session until the drop; started from
// a fresh turn of the event loop, not from inside the pointer handler.
void DragOutController::startDrag(QMimeData *mime)
{
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    QTimer::singleShot(0, this, [drag] {
        drag->exec(Qt::CopyAction, Qt::CopyAction);
        drag->deleteLater();
    });
}

void DragOutController::dropOnPane(bool ontoDevice, const QString &payload)
{
    const bool move = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
    dropEntries(ontoDevice, payload, move);
}

void DragOutController::dropEntries(bool ontoDevice, const QString &payload, bool move)
{
    const QJsonObject object = QJsonDocument::fromJson(payload.toUtf8()).object();
    const QString side = object.value(QStringLiteral("side")).toString();
    if (side != QLatin1String("device") && side != QLatin1String("computer"))
        return;
    const bool fromDevice = side == QLatin1String("device");
    if (fromDevice == ontoDevice)
        return; // dropped back on its own pane
    QSet<QString> paths;
    for (const QJsonValue path : object.value(QStringLiteral("paths")).toArray())
        paths.insert(path.toString());
    QList<FileEntry> entries;
    for (const FileEntry &entry : pane(fromDevice).value().entries) {
        if (paths.contains(entry.path))
            entries.append(entry);
    }
    if (entries.isEmpty())
        return;
    TransferController &transfers = m_transfers;
    if (fromDevice)
        transfers.pullToComputer(entries, move);
    else
        transfers.pushToDevice(entries, move);
}

} // namespace tarnwick
