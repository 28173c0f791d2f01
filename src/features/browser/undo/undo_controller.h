#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace tarnwick {

class MessageBar;
class PaneController;
class TrashController;

// "Undo" on the message that tells of a delete to the trash or a rename:
// the items come back from the trash (beside whatever took their place, never
// over it) or get their old names back. Only the newest such message carries
// it, and Cmd/Ctrl+Z takes it only while that message is shown.
class UndoController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window's model")
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
public:
    // Long enough to read the message and reach for the keys.
    static constexpr int kShownMs = 8000;

    UndoController(MessageBar &messages, TrashController &trash, PaneController &computerPane,
        PaneController &devicePane, QObject *parent = nullptr);

    bool available() const;
    // Items went to the trash as these records (in order); the message says
    // `text`, or how many went when it is empty.
    void offerRestore(const QList<qint64> &records, const QString &text = {});
    // Takes the shown offer, as its "Undo" does.
    Q_INVOKABLE void undo();

signals:
    void availableChanged();
    // An undo ran to its end, well or not.
    void finished();

private:
    void offer(const QString &text, std::function<QCoro::Task<void>()> undo);
    QCoro::Task<void> restoreAll(QList<qint64> records);
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> undo);

    MessageBar &m_messages;
    TrashController &m_trash;
    quint64 m_offer = 0;
    bool m_available = false;
};

} // namespace tarnwick
