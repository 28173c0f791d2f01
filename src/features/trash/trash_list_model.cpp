#include "features/trash/trash_list_model.h"

#include "core/models/path_text.h"
#include "features/trash/trash_controller.h"

namespace tarnwick {

TrashListModel::TrashListModel(TrashController &controller, QObject *parent)
    : QAbstractListModel(parent)
    , m_controller(controller)
    , m_items(controller.value())
{
    connect(&controller, &state::HolderBase::changed, this, &TrashListModel::update);
    connect(&controller, &TrashController::availabilityChanged, this, [this] {
        if (!m_items.isEmpty())
            emit dataChanged(index(0), index(count() - 1), { PlaceRole, DetailsRole, StatusRole, MissingRole });
    });
}

int TrashListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QString TrashListModel::detailsText(const TrashItem &item, const QString &deviceName)
{
    QStringList parts;
    if (!item.isDir && item.size >= 0)
        parts << humanSize(item.size);
    if (item.deletedAt.isValid())
        parts << QStringLiteral("Trashed ") + listTime(item.deletedAt);
    if (item.location == FileLocation::device && !deviceName.isEmpty())
        parts << deviceName;
    return parts.join(QStringLiteral(" · "));
}

QVariant TrashListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const TrashItem &item = m_items.at(index.row());
    const bool phone = item.location == FileLocation::device;
    switch (role) {
    case IdRole:
        return item.id;
    case NameRole:
        return visibleName(item.name);
    case IsDirRole:
        return item.isDir;
    case IsPhoneRole:
        return phone;
    case PlaceRole:
        return (phone ? QStringLiteral("Phone") : QStringLiteral("Computer")) + QStringLiteral(" · ")
            + visibleName(item.originalPath);
    case DetailsRole: {
        // A row that cannot be acted on names its device in the reason already.
        const bool named = phone && item.deviceSerial && m_controller.unavailableReason(item).isEmpty();
        return detailsText(item, named ? m_controller.deviceName(*item.deviceSerial) : QString());
    }
    case StatusRole:
        if (m_controller.isMissing(item.id))
            return QStringLiteral("missing");
        return m_controller.unavailableReason(item);
    case MissingRole:
        return m_controller.isMissing(item.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> TrashListModel::roleNames() const
{
    return { { IdRole, "itemId" }, { NameRole, "name" }, { IsDirRole, "isDir" }, { IsPhoneRole, "isPhone" },
        { PlaceRole, "place" }, { DetailsRole, "details" }, { StatusRole, "status" }, { MissingRole, "missing" } };
}

QVariantMap TrashListModel::get(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= count())
        return map;
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return map;
}

void TrashListModel::update()
{
    const QList<TrashItem> &next = m_controller.value();
    const int before = count();
    // Only removals: take out the rows that went, keep the rest in place.
    QSet<qint64> nextIds;
    for (const TrashItem &item : next)
        nextIds.insert(item.id);
    QList<TrashItem> kept = m_items;
    kept.removeIf([&nextIds](const TrashItem &item) { return !nextIds.contains(item.id); });
    if (kept == next) {
        for (int row = count() - 1; row >= 0; --row) {
            if (nextIds.contains(m_items.at(row).id))
                continue;
            int first = row;
            while (first > 0 && !nextIds.contains(m_items.at(first - 1).id))
                --first;
            beginRemoveRows({}, first, row);
            m_items.remove(first, row - first + 1);
            endRemoveRows();
            row = first;
        }
    } else {
        beginResetModel();
        m_items = next;
        endResetModel();
    }
    if (count() != before)
        emit countChanged();
}

} // namespace tarnwick
