#pragma once

#include "core/models/file_entry.h"

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tarnwick {

// The rows of one pane. setEntries() changes only the rows that changed: rows
// that left are removed, new ones inserted, changed ones updated; only a change
// of order rebuilds the whole model. The view creates delegates for visible
// rows only, so even large folders cost little.
class EntryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by a pane")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        NameRole,
        IsDirRole,
        SizeRole,
        SizeTextRole,
        ModifiedRole,
        SelectedRole,
        ExtensionRole,
        DisplayNameRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_everyRow ? m_entries.size() : m_rows.size()); }
    const QList<FileEntry> &entries() const;

    void setEntries(const QList<FileEntry> &entries, const QSet<QString> &selected);
    // The entries of `source` at `rows` (ascending positions; all of them when
    // the two are as long), held as positions rather than copies. An edit of
    // the listing changes rows in place as setEntries() does; any other
    // change of the rows (a filter) resets the model at once, which is
    // cheaper than removing thousands of scattered rows.
    void showRows(const QList<FileEntry> &source, const QList<int> &rows, const QSet<QString> &selected, bool edited);

    Q_INVOKABLE QVariantMap get(int row) const;
    // The row of the entry with that path; -1 when it is not listed.
    Q_INVOKABLE int rowOf(const QString &path) const;

signals:
    void countChanged();

private:
    const FileEntry &entryAt(int row) const { return m_entries.at(m_everyRow ? row : m_rows.at(row)); }
    // Holds the rows as a list of their own, for an edit in place.
    void flatten();
    void markSelectionChanges(const QSet<QString> &before);

    // The rows: m_entries itself, or its entries at m_rows.
    QList<FileEntry> m_entries;
    QList<int> m_rows;
    bool m_everyRow = true;
    // Those entries as a list, made when first asked for.
    mutable std::optional<QList<FileEntry>> m_picked;
    QSet<QString> m_selected;
};

} // namespace tarnwick
