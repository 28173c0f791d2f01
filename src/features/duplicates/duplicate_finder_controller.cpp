#include "features/duplicates/duplicate_finder_controller.h"

#include "core/errors/errors.h"
#include "core/state/container.h"
#include "features/trash/trash_controller.h"

#include <QQmlEngine>

namespace tarnwick {

DuplicateFinderController::DuplicateFinderController(QObject *parent)
    : QObject(parent)
{
}

DuplicateFinderController::DuplicateFinderController(TrashController &trash, QString folder, QObject *parent)
    : QObject(parent)
    , m_trash(&trash)
    , m_folder(std::move(folder))
{
}

QString DuplicateFinderController::human(qint64 bytes)
{
    static const char *const units[] = { "B", "KB", "MB", "GB" };
    auto value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    const QString number = unit == 0 ? QString::number(bytes) : QString::number(value, 'f', 1);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

void DuplicateFinderController::setFolder(const QString &folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    emit folderChanged();
}

// Made by QML, which gives no constructor arguments: the graph of the engine provides the trash.
TrashController *DuplicateFinderController::trashController()
{
    if (!m_trash) {
        if (state::Container *graph = state::Container::attachedTo(qmlEngine(this)))
            m_trash = &graph->get<TrashController>();
    }
    return m_trash;
}

void DuplicateFinderController::componentComplete()
{
    scan();
}

qint64 DuplicateFinderController::reclaimable() const
{
    qint64 total = 0;
    for (const DuplicateSet &set : m_groups)
        total += set.wasted();
    return total;
}

QString DuplicateFinderController::summary() const
{
    return QStringLiteral("%1 duplicate set(s) · %2 reclaimable").arg(m_groups.size()).arg(human(reclaimable()));
}

QVariantList DuplicateFinderController::groupsForQml() const
{
    QVariantList groups;
    for (const DuplicateSet &set : m_groups) {
        QVariantList files;
        for (const FileEntry &entry : set.files)
            files.append(
                QVariantMap { { QStringLiteral("path"), entry.path }, { QStringLiteral("name"), entry.name } });
        groups.append(QVariantMap {
            { QStringLiteral("title"),
                QStringLiteral("%1 copies · %2 each").arg(set.files.size()).arg(human(set.size())) },
            { QStringLiteral("size"), set.size() },
            { QStringLiteral("sizeText"), human(set.size()) },
            { QStringLiteral("count"), set.files.size() },
            { QStringLiteral("files"), files },
        });
    }
    return groups;
}

QCoro::Task<void> DuplicateFinderController::scan()
{
    QPointer<DuplicateFinderController> self(this);
    const quint64 generation = ++m_generation;
    const QString folder = m_folder;
    m_scanning = true;
    emit changed();
    QList<DuplicateSet> found;
    QString failure;
    try {
        found = co_await DuplicateFinder::scan(folder);
    } catch (...) {
        failure = errorText(std::current_exception(), ErrorTextForm::messageOnly);
    }
    if (!self || generation != self->m_generation)
        co_return;
    self->m_groups = std::move(found);
    self->m_error = failure;
    self->m_scanning = false;
    emit self->changed();
}

QCoro::Task<bool> DuplicateFinderController::trash(FileEntry entry)
{
    QPointer<DuplicateFinderController> self(this);
    TrashController *trash = trashController();
    if (!trash)
        co_return false;
    const QString path = entry.path;
    QCoro::Task<bool> pending = trash->trash(std::move(entry));
    const bool trashed = co_await std::move(pending);
    if (!trashed || !self)
        co_return trashed;
    QList<DuplicateSet> kept;
    for (DuplicateSet set : std::as_const(self->m_groups)) {
        set.files.removeIf([&path](const FileEntry &file) { return file.path == path; });
        if (set.files.size() >= 2)
            kept.append(std::move(set));
    }
    self->m_groups = std::move(kept);
    emit self->changed();
    co_return true;
}

void DuplicateFinderController::trashCopy(const QString &path)
{
    for (const DuplicateSet &set : std::as_const(m_groups)) {
        for (const FileEntry &entry : set.files) {
            if (entry.path == path) {
                trash(entry);
                return;
            }
        }
    }
}

} // namespace tarnwick
