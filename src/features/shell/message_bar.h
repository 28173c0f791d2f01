#pragma once

#include "core/state/container.h"

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>

namespace tarnwick {

// The window's one message bar: one message shown at a time, the others
// waiting in the order posted. It belongs to the application, not to a page,
// so a message posted while another page is on top is seen there.
class MessageBar : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY currentChanged)
    Q_PROPERTY(int pending READ pending NOTIFY currentChanged)
public:
    static constexpr int kStandardMs = 4000;

    struct Message {
        QString text;
        QString actionLabel;
        std::function<void()> action;
        int durationMs = kStandardMs;
        // Stays after its time until the action is taken, it is dismissed or removeAll().
        bool persistent = false;
        quint64 id = 0;
    };

    MessageBar();
    static std::unique_ptr<MessageBar> create(state::Container &) { return std::make_unique<MessageBar>(); }

    quint64 post(Message message);
    Q_INVOKABLE void post(const QString &text) { post(Message{text, {}, {}, kStandardMs, false, 0}); }
    // Removes every message, shown or waiting.
    Q_INVOKABLE void removeAll();
    Q_INVOKABLE void dismiss();
    // Removes the shown message and runs its action.
    Q_INVOKABLE void triggerAction();

    bool showing() const { return !m_queue.empty(); }
    QString text() const { return showing() ? m_queue.front().text : QString(); }
    QString actionLabel() const { return showing() ? m_queue.front().actionLabel : QString(); }
    int pending() const { return static_cast<int>(m_queue.size()); }
    // Shown first, then the waiting ones.
    QStringList texts() const;

signals:
    void currentChanged();

private:
    void showNext();
    std::deque<Message> m_queue;
    QTimer m_timer;
    quint64 m_nextId = 1;
};

} // namespace tarnwick
