#include "features/browser/search/search_result_model.h"

#include "core/models/path_text.h"

namespace tarnwick {

int SearchResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const FileEntry &entry = m_entries.at(index.row());
    switch (role) {
    case PathRole:
        return entry.path;
    case NameRole:
        return entry.name;
    case FolderRole:
        return posixParentPath(entry.path);
    case IsDirRole:
        return entry.isDir;
    case SizeTextRole:
        return entry.isDir ? QString() : humanSize(entry.size);
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchResultModel::roleNames() const
{
    return {
        { PathRole, "path" },
        { NameRole, "name" },
        { FolderRole, "folder" },
        { IsDirRole, "isDir" },
        { SizeTextRole, "sizeText" },
    };
}

void SearchResultModel::append(const QList<FileEntry> &entries)
{
    if (entries.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(entries.size()) - 1);
    m_entries += entries;
    endInsertRows();
    emit countChanged();
}

void SearchResultModel::clear()
{
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    endResetModel();
    emit countChanged();
}

} // namespace tarnwick
