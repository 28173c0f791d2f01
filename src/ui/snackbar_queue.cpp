#include "ui/snackbar_queue.h"

#include <algorithm>

namespace tarnwick {

SnackbarQueue::SnackbarQueue(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackbarQueue::expire);
}

int SnackbarQueue::post(const QString &text, const QString &actionText, int durationMs, bool persistent)
{
    Message message { m_nextId++, text, actionText, durationMs > 0 ? durationMs : kStandardDurationMs, persistent };
    m_queue.append(message);
    if (showing())
        emit waitingChanged();
    else
        showNext();
    return message.id;
}

int SnackbarQueue::postAhead(const QString &text, const QString &actionText, int durationMs)
{
    if (!showing() || !m_current.persistent)
        return post(text, actionText, durationMs, false);
    m_queue.prepend(m_current);
    m_current = Message { m_nextId++, text, actionText, durationMs > 0 ? durationMs : kStandardDurationMs, false };
    m_timer.start(m_current.durationMs);
    emit waitingChanged();
    emit currentChanged();
    return m_current.id;
}

bool SnackbarQueue::holds(int id) const
{
    if (id == 0)
        return false;
    if (m_current.id == id)
        return true;
    return std::any_of(m_queue.cbegin(), m_queue.cend(), [id](const Message &message) { return message.id == id; });
}

void SnackbarQueue::triggerAction()
{
    if (!showing() || m_current.actionText.isEmpty())
        return;
    const int id = m_current.id;
    showNext();
    emit actionTriggered(id);
}

void SnackbarQueue::dismiss()
{
    if (showing())
        showNext();
}

void SnackbarQueue::removeAll()
{
    const bool hadWaiting = !m_queue.isEmpty();
    m_queue.clear();
    if (hadWaiting)
        emit waitingChanged();
    if (showing())
        showNext();
}

void SnackbarQueue::setText(int id, const QString &text)
{
    if (m_current.id == id && id != 0) {
        if (m_current.text != text) {
            m_current.text = text;
            emit currentChanged();
        }
        return;
    }
    for (Message &message : m_queue) {
        if (message.id == id)
            message.text = text;
    }
}

void SnackbarQueue::remove(int id)
{
    if (m_current.id == id && id != 0) {
        showNext();
        return;
    }
    const qsizetype removed = m_queue.removeIf([id](const Message &message) { return message.id == id; });
    if (removed > 0)
        emit waitingChanged();
}

QStringList SnackbarQueue::texts() const
{
    QStringList out;
    if (showing())
        out << m_current.text;
    for (const Message &message : m_queue)
        out << message.text;
    return out;
}

void SnackbarQueue::expire()
{
    // A persistent message outlives its display time.
    if (!m_current.persistent)
        showNext();
}

void SnackbarQueue::showNext()
{
    m_timer.stop();
    if (m_queue.isEmpty()) {
        m_current = {};
    } else {
        m_current = m_queue.takeFirst();
        m_timer.start(m_current.durationMs);
        emit waitingChanged();
    }
    emit currentChanged();
}

} // namespace tarnwick
