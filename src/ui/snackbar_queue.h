#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace tarnwick {

// The window's message bar: one-line messages shown one at a time in the order
// posted. A message goes when its display time has passed, unless it is
// persistent: then it stays until its action is taken, the user dismisses it,
// or everything is removed. SnackbarHost draws the current message.
class SnackbarQueue : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(int currentId READ currentId NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(QString actionText READ actionText NOTIFY currentChanged)
    Q_PROPERTY(bool persistent READ persistent NOTIFY currentChanged)
    Q_PROPERTY(int waiting READ waiting NOTIFY waitingChanged)
public:
    static constexpr int kStandardDurationMs = 4000;

    explicit SnackbarQueue(QObject *parent = nullptr);

    // Returns the message's id. durationMs <= 0 means the standard display time.
    Q_INVOKABLE int post(
        const QString &text, const QString &actionText = QString(), int durationMs = 0, bool persistent = false);
    // Takes the current message's action: actionTriggered(id), and the message goes.
    Q_INVOKABLE void triggerAction();
    // The user closes the current message.
    Q_INVOKABLE void dismiss();
    // Removes the shown message and every queued one.
    Q_INVOKABLE void removeAll();
    // Shown at once when a persistent message is up (it waits for an answer
    // and would hold this one back), which then comes back next; otherwise as post().
    Q_INVOKABLE int postAhead(const QString &text, const QString &actionText = QString(), int durationMs = 0);
    // The message is shown or waiting.
    bool holds(int id) const;
    // Changes the text of a message still shown or waiting (a running count).
    Q_INVOKABLE void setText(int id, const QString &text);
    // Withdraws one message, shown or waiting.
    Q_INVOKABLE void remove(int id);

    bool showing() const { return m_current.id != 0; }
    int currentId() const { return m_current.id; }
    QString text() const { return m_current.text; }
    QString actionText() const { return m_current.actionText; }
    bool persistent() const { return m_current.persistent; }
    int waiting() const { return static_cast<int>(m_queue.size()); }
    // The shown message first, then the waiting ones.
    QStringList texts() const;

signals:
    void currentChanged();
    void waitingChanged();
    void actionTriggered(int id);

private:
    struct Message {
        int id = 0;
        QString text;
        QString actionText;
        int durationMs = 0;
        bool persistent = false;
    };

    void showNext();
    void expire();

    Message m_current;
    QList<Message> m_queue;
    QTimer m_timer;
    int m_nextId = 1;
};

} // namespace tarnwick
