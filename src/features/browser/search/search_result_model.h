#pragma once

#include "core/models/file_entry.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace tarnwick {

// The entries a phone search found, in the order they came. Batches are
// appended, so the view keeps its place while results arrive.
class SearchResultModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the phone search")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        NameRole,
        FolderRole,
        IsDirRole,
        SizeTextRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_entries.size()); }
    const QList<FileEntry> &entries() const { return m_entries; }
    void append(const QList<FileEntry> &entries);
    void clear();

signals:
    void countChanged();

private:
    QList<FileEntry> m_entries;
};

} // namespace tarnwick
