#pragma once

#include "core/models/trash_item.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace tarnwick {

class TrashController;

// The trash screen's rows, one per record in the controller's order. A
// change that only removes records removes just those rows, so the view keeps
// its place and focus; anything else resets the rows.
class TrashListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the trash screen's model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        IsDirRole,
        IsPhoneRole,
        // "Phone · /sdcard/a.txt"
        PlaceRole,
        // "12.0 KB · 15 Dec 2026, 14:03 · Pixel 7"
        DetailsRole,
        // "" when the item can be acted on, else why not ("missing", "On Pixel 7, ...")
        StatusRole,
        MissingRole,
    };

    explicit TrashListModel(TrashController &controller, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_items.size()); }
    Q_INVOKABLE QVariantMap get(int row) const;

    static QString detailsText(const TrashItem &item, const QString &deviceName);

signals:
    void countChanged();

private:
    void update();

    TrashController &m_controller;
    QList<TrashItem> m_items;
};

} // namespace tarnwick
