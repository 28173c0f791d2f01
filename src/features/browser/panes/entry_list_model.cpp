#include "features/browser/panes/entry_list_model.h"

#include "core/models/path_text.h"
#include "features/browser/panes/pane_state.h"

#include <utility>

namespace tarnwick {

int EntryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant EntryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const FileEntry &entry = entryAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return entry.name;
    case PathRole:
        return entry.path;
    case IsDirRole:
        return entry.isDir;
    case SizeRole:
        return entry.size;
    case SizeTextRole:
        return humanSize(entry);
    case ModifiedRole:
        return entry.modified ? QVariant(*entry.modified) : QVariant();
    case SelectedRole:
        return m_selected.contains(entry.path);
    case ExtensionRole:
        return extensionOf(entry.name);
    case DisplayNameRole:
        return visibleName(entry.name);
    }
    return {};
}

QHash<int, QByteArray> EntryListModel::roleNames() const
{
    return { { PathRole, "path" }, { NameRole, "name" }, { IsDirRole, "isDir" }, { SizeRole, "size" },
        { SizeTextRole, "sizeText" }, { ModifiedRole, "modified" }, { SelectedRole, "selected" },
        { ExtensionRole, "extension" }, { DisplayNameRole, "displayName" } };
}

QVariantMap EntryListModel::get(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= count())
        return map;
    const QHash<int, QByteArray> roles = roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return map;
}

const QList<FileEntry> &EntryListModel::entries() const
{
    if (m_everyRow)
        return m_entries;
    if (!m_picked) {
        QList<FileEntry> picked;
        picked.reserve(m_rows.size());
        for (const int i : m_rows)
            picked.append(m_entries.at(i));
        m_picked = std::move(picked);
    }
    return *m_picked;
}

void EntryListModel::flatten()
{
    if (m_everyRow)
        return;
    m_entries = entries();
    m_rows.clear();
    m_everyRow = true;
    m_picked.reset();
}

void EntryListModel::markSelectionChanges(const QSet<QString> &before)
{
    if (before == m_selected)
        return;
    for (int row = 0; row < count(); ++row) {
        const QString &path = entryAt(row).path;
        if (before.contains(path) != m_selected.contains(path))
            emit dataChanged(index(row), index(row), { SelectedRole });
    }
}

void EntryListModel::showRows(
    const QList<FileEntry> &source, const QList<int> &rows, const QSet<QString> &selected, bool edited)
{
    const bool everyRow = rows.size() == source.size();
    if (source.isSharedWith(m_entries) && everyRow == m_everyRow && (everyRow || rows == m_rows)) {
        if (!everyRow)
            m_rows = rows;
        markSelectionChanges(std::exchange(m_selected, selected));
        return;
    }
    if (edited) {
        QList<FileEntry> picked;
        if (!everyRow) {
            picked.reserve(rows.size());
            for (const int i : rows)
                picked.append(source.at(i));
        }
        setEntries(everyRow ? source : picked, selected);
        // The same rows, held as positions again.
        m_entries = source;
        m_rows = everyRow ? QList<int>() : rows;
        m_everyRow = everyRow;
        if (!everyRow)
            m_picked = std::move(picked);
        return;
    }
    const int before = count();
    beginResetModel();
    m_entries = source;
    m_rows = everyRow ? QList<int>() : rows;
    m_everyRow = everyRow;
    m_picked.reset();
    m_selected = selected;
    endResetModel();
    if (before != count())
        emit countChanged();
}

void EntryListModel::setEntries(const QList<FileEntry> &entries, const QSet<QString> &selected)
{
    flatten();
    const int before = count();
    const QSet<QString> oldSelected = m_selected;
    m_selected = selected;

    if (entries == m_entries) {
        // Hold the caller's list: the old one goes now rather than on the
        // next change, and the next comparison of the two is instant.
        m_entries = entries;
        // Only the selection may differ: touch just the rows whose mark changed.
        markSelectionChanges(oldSelected);
        return;
    }

    QHash<QString, qsizetype> newIndex;
    newIndex.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        newIndex.insert(entries.at(i).path, i);

    // The rows that stay must keep their relative order, or we rebuild.
    qsizetype last = -1;
    bool sameOrder = newIndex.size() == entries.size();
    for (const FileEntry &entry : std::as_const(m_entries)) {
        auto it = newIndex.constFind(entry.path);
        if (it == newIndex.constEnd())
            continue;
        if (*it < last) {
            sameOrder = false;
            break;
        }
        last = *it;
    }
    if (!sameOrder || m_entries.isEmpty() || entries.isEmpty()) {
        beginResetModel();
        m_entries = entries;
        endResetModel();
        if (before != count())
            emit countChanged();
        return;
    }

    // Remove rows that are gone, bottom up, in contiguous runs.
    for (int row = count() - 1; row >= 0;) {
        if (newIndex.contains(m_entries.at(row).path)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !newIndex.contains(m_entries.at(first - 1).path))
            --first;
        beginRemoveRows({}, first, row);
        m_entries.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    // Insert new rows in runs and update changed ones, top down.
    QSet<QString> kept;
    kept.reserve(m_entries.size());
    for (const FileEntry &entry : std::as_const(m_entries))
        kept.insert(entry.path);
    for (int row = 0; row < entries.size();) {
        const FileEntry &wanted = entries.at(row);
        if (kept.contains(wanted.path)) {
            if (!(m_entries.at(row) == wanted)) {
                m_entries[row] = wanted;
                emit dataChanged(index(row), index(row));
            } else if (oldSelected.contains(wanted.path) != selected.contains(wanted.path)) {
                emit dataChanged(index(row), index(row), { SelectedRole });
            }
            ++row;
            continue;
        }
        int end = row + 1;
        while (end < entries.size() && !kept.contains(entries.at(end).path))
            ++end;
        beginInsertRows({}, row, end - 1);
        QList<FileEntry> spliced;
        spliced.reserve(m_entries.size() + (end - row));
        spliced.append(m_entries.mid(0, row));
        spliced.append(entries.mid(row, end - row));
        spliced.append(m_entries.mid(row));
        m_entries = std::move(spliced);
        endInsertRows();
        row = end;
    }
    if (before != count())
        emit countChanged();
}

int EntryListModel::rowOf(const QString &path) const
{
    for (int row = 0; row < count(); ++row) {
        if (entryAt(row).path == path)
            return row;
    }
    return -1;
}

} // namespace tarnwick
