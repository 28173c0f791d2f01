#pragma once

#include "features/trash/trash_list_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tarnwick {

class MessageBar;
class TrashController;

// What the trash screen does beyond drawing: its rows, and the operations by
// record id, each telling the outcome in the window's message bar.
class TrashScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(tarnwick::TrashListModel *items READ items CONSTANT)
public:
    TrashScreenModel(TrashController &trash, MessageBar &messages, QObject *parent = nullptr);
    static TrashScreenModel *create(QQmlEngine *engine, QJSEngine *);

    TrashListModel *items() { return &m_items; }

    Q_INVOKABLE void restore(qint64 id);
    Q_INVOKABLE void deleteForever(qint64 id);
    Q_INVOKABLE void emptyAll();
    // Looks again for items that left the trash folders behind the app's back.
    Q_INVOKABLE void recheck();

private:
    TrashController &m_trash;
    MessageBar &m_messages;
    TrashListModel m_items;
};

} // namespace tarnwick
