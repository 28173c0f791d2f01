#pragma once

#include "core/state/container.h"
#include "ui/snackbar_queue.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>

namespace tarnwick {

// The window's one message bar: one message shown at a time, the others
// waiting in the order posted. It belongs to the application, not to a page,
// so a message posted while another page is on top is seen there. The queue
// itself is the component set's SnackbarQueue (drawn by SnackbarHost); this
// adds what the application needs: a holder in the state graph and actions
// that run code.
class MessageBar : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(tarnwick::SnackbarQueue *queue READ queue CONSTANT)
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY currentChanged)
    Q_PROPERTY(int pending READ pending NOTIFY currentChanged)
public:
    static constexpr int kStandardMs = SnackbarQueue::kStandardDurationMs;

    struct Message {
        QString text;
        QString actionLabel;
        std::function<void()> action;
        int durationMs = kStandardMs;
        // Stays after its time until the action is taken, it is dismissed or removeAll().
        bool persistent = false;
        quint64 id = 0;
        // Shown at once even while a persistent message waits for an answer.
        bool ahead = false;
    };

    MessageBar();
    static std::unique_ptr<MessageBar> create(state::Container &) { return std::make_unique<MessageBar>(); }

    SnackbarQueue *queue() { return &m_queue; }

    quint64 post(Message message);
    Q_INVOKABLE void post(const QString &text) { post(Message { text, {}, {}, kStandardMs, false, 0 }); }
    // Removes every message, shown or waiting.
    Q_INVOKABLE void removeAll();
    // Rewrites a message still shown or waiting; removes one.
    void update(quint64 id, const QString &text) { m_queue.setText(static_cast<int>(id), text); }
    void remove(quint64 id);
    Q_INVOKABLE void dismiss() { m_queue.dismiss(); }
    // Removes the shown message and runs its action.
    Q_INVOKABLE void triggerAction() { m_queue.triggerAction(); }

    bool showing() const { return m_queue.showing(); }
    QString text() const { return m_queue.text(); }
    QString actionLabel() const { return m_queue.actionText(); }
    int pending() const { return showing() ? m_queue.waiting() + 1 : 0; }
    // Shown first, then the waiting ones.
    QStringList texts() const { return m_queue.texts(); }

signals:
    void currentChanged();

private:
    SnackbarQueue m_queue;
    // Actions of messages still shown or waiting, by the queue's id.
    std::map<int, std::function<void()>> m_actions;
};

} // namespace tarnwick
