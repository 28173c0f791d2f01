#pragma once

#include "core/models/file_entry.h"
#include "core/models/trash_item.h"
#include "core/state/container.h"
#include "core/state/holder.h"

#include <QCoroTask>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tarnwick {

// trashControllerProvider: the trash records, newest first. Trashing moves an
// item into the trash folder of its own side and records where it came from;
// restore and deleteForever touch the record only after the file operation
// succeeded.
class TrashController : public state::ValueHolder<QList<TrashItem>> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(QVariantList items READ itemsForQml NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    explicit TrashController(state::Container &container);
    static std::unique_ptr<TrashController> create(state::Container &container);

    // True when the entry was moved and recorded; never fails. Why the last
    // one could not be is kept in lastTrashFailure().
    QCoro::Task<bool> trash(FileEntry entry);
    QString lastTrashFailure() const { return m_lastTrashFailure; }
    QCoro::Task<void> restore(TrashItem item);
    QCoro::Task<void> deleteForever(TrashItem item);
    // Newest first; stops at the first failure.
    QCoro::Task<void> emptyTrash();

    // "{ms since epoch}_{counter}", unique within a run.
    QString token();

    int count() const { return static_cast<int>(value().size()); }
    QVariantList itemsForQml() const;

    // ---- for QML; failures arrive as operationFailed(text)
    Q_INVOKABLE void restoreItem(qint64 id);
    Q_INVOKABLE void deleteItem(qint64 id);
    Q_INVOKABLE void emptyAll();

signals:
    void operationFailed(const QString &message);

private:
    void reload();
    std::optional<TrashItem> find(qint64 id) const;
    QCoro::Task<void> reportFailures(QCoro::Task<void> task);

    state::Container &m_container;
    qint64 m_tokenCounter = 0;
    QString m_lastTrashFailure;
};

} // namespace tarnwick
