#include "features/browser/trash_controller.h"

#include "core/errors/errors.h"
#include "data/fs/local_fs_service.h"
#include "data/remote/remote_source.h"
#include "data/trash/trash_service.h"
#include "features/browser/browser_providers.h"
#include "features/browser/pane_controller.h"
#include "features/shell/local_fs_provider.h"
#include "features/shell/shell_providers.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace tarnwick {

TrashController::TrashController(state::Container &container)
    : ValueHolder(container.get<TrashServiceProvider>().value().all()), m_container(container)
{
}

std::unique_ptr<TrashController> TrashController::create(state::Container &container)
{
    return std::make_unique<TrashController>(container);
}

QString TrashController::token()
{
    return QStringLiteral("%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(m_tokenCounter++);
}

void TrashController::reload()
{
    publish(m_container.get<TrashServiceProvider>().value().all());
}

QCoro::Task<bool> TrashController::trash(FileEntry entry)
{
    QPointer<TrashController> self(this);
    const QString tokenText = token();
    TrashService &store = m_container.get<TrashServiceProvider>().value();
    try {
        if (entry.location == FileLocation::device) {
            const std::shared_ptr<const RemoteSource> source = m_container.get<SelectedSourceProvider>().value();
            const std::optional<RemoteDevice> device = m_container.get<SelectedDeviceProvider>().value();
            if (!source || !device || device->id.isEmpty()) {
                m_lastTrashFailure = PaneState::noDevice().error.value_or(QString());
                co_return false;
            }
            const QString deviceId = device->id;
            const QString target = source->trashDir() + QLatin1Char('/') + tokenText + QStringLiteral("__") + entry.name;
            const QString trashFolder = source->rootPath() + QLatin1String(RemoteSource::kTrashFolderName);
            co_await source->mkdir(trashFolder);
            co_await source->move(entry.path, target);
            if (!self)
                co_return false;
            store.add(FileLocation::device, entry.name, entry.path, target, entry.isDir, entry.size,
                      QDateTime::currentDateTime(), deviceId);
        } else {
            const std::shared_ptr<LocalFsService> fs = m_container.get<LocalFsServiceProvider>().value();
            const QString target = QDir(store.trashDir()).filePath(tokenText + QStringLiteral("__") + entry.name);
            co_await fs->mkdir(store.trashDir());
            co_await fs->move(entry.path, target);
            if (!self)
                co_return false;
            store.add(FileLocation::computer, entry.name, entry.path, target, entry.isDir, entry.size,
                      QDateTime::currentDateTime());
        }
        reload();
        co_return true;
    } catch (const AdbException &adb) {
        if (self)
            self->m_lastTrashFailure = adb.message();
    } catch (...) {
        if (self)
            self->m_lastTrashFailure = errorText(std::current_exception());
    }
    co_return false;
}

QCoro::Task<void> TrashController::restore(TrashItem item)
{
    QPointer<TrashController> self(this);
    if (item.location == FileLocation::device) {
        const std::shared_ptr<const RemoteSource> source = m_container.get<SelectedSourceProvider>().value();
        if (!source)
            co_return;
        const QString parent = posixParentPath(item.originalPath);
        co_await source->mkdir(parent);
        co_await source->move(item.trashedPath, item.originalPath);
    } else {
        const std::shared_ptr<LocalFsService> fs = m_container.get<LocalFsServiceProvider>().value();
        const QString parent = QFileInfo(item.originalPath).path();
        co_await fs->mkdir(parent);
        co_await fs->move(item.trashedPath, item.originalPath);
    }
    if (!self)
        co_return;
    m_container.get<TrashServiceProvider>().value().remove(item.id);
    reload();
    paneFor(m_container, item.location == FileLocation::device ? PaneSide::device : PaneSide::computer).refresh();
}

QCoro::Task<void> TrashController::deleteForever(TrashItem item)
{
    QPointer<TrashController> self(this);
    if (item.location == FileLocation::device) {
        const std::shared_ptr<const RemoteSource> source = m_container.get<SelectedSourceProvider>().value();
        if (!source)
            co_return;
        co_await source->remove(item.trashedPath);
    } else {
        const std::shared_ptr<LocalFsService> fs = m_container.get<LocalFsServiceProvider>().value();
        co_await fs->remove(item.trashedPath);
    }
    if (!self)
        co_return;
    m_container.get<TrashServiceProvider>().value().remove(item.id);
    reload();
}

QCoro::Task<void> TrashController::emptyTrash()
{
    QPointer<TrashController> self(this);
    const QList<TrashItem> items = value();
    for (const TrashItem &item : items) {
        if (!self)
            co_return;
        co_await self->deleteForever(item);
    }
}

QVariantList TrashController::itemsForQml() const
{
    QVariantList list;
    for (const TrashItem &item : value()) {
        list.append(QVariantMap{{QStringLiteral("id"), item.id},
                                {QStringLiteral("location"), fileLocationName(item.location)},
                                {QStringLiteral("name"), item.name},
                                {QStringLiteral("originalPath"), item.originalPath},
                                {QStringLiteral("trashedPath"), item.trashedPath},
                                {QStringLiteral("isDir"), item.isDir}});
    }
    return list;
}

std::optional<TrashItem> TrashController::find(qint64 id) const
{
    for (const TrashItem &item : value()) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

QCoro::Task<void> TrashController::reportFailures(QCoro::Task<void> task)
{
    QPointer<TrashController> self(this);
    QString failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (self && !failure.isEmpty())
        emit self->operationFailed(failure);
}

void TrashController::restoreItem(qint64 id)
{
    if (auto item = find(id))
        reportFailures(restore(*item));
}

void TrashController::deleteItem(qint64 id)
{
    if (auto item = find(id))
        reportFailures(deleteForever(*item));
}

void TrashController::emptyAll()
{
    reportFailures(emptyTrash());
}

} // namespace tarnwick
