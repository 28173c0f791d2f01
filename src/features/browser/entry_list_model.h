#pragma once

#include "core/models/file_entry.h"

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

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

    int count() const { return static_cast<int>(m_entries.size()); }
    const QList<FileEntry> &entries() const { return m_entries; }

    void setEntries(const QList<FileEntry> &entries, const QSet<QString> &selected);
    // All rows at once, for a change that is no edit of the rows (a filter):
    // one reset is cheaper than removing thousands of scattered rows.
    void replaceEntries(const QList<FileEntry> &entries, const QSet<QString> &selected);

    Q_INVOKABLE QVariantMap get(int row) const;
    // The row of the entry with that path; -1 when it is not listed.
    Q_INVOKABLE int rowOf(const QString &path) const;

signals:
    void countChanged();

private:
    QList<FileEntry> m_entries;
    QSet<QString> m_selected;
};

} // namespace tarnwick
