#include "features/shell/message_bar.h"

namespace tarnwick {

MessageBar::MessageBar()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (showing() && !m_queue.front().persistent)
            dismiss();
    });
}

quint64 MessageBar::post(Message message)
{
    message.id = m_nextId++;
    const quint64 id = message.id;
    m_queue.push_back(std::move(message));
    if (m_queue.size() == 1)
        showNext();
    else
        emit currentChanged();
    return id;
}

void MessageBar::showNext()
{
    m_timer.stop();
    if (showing())
        m_timer.start(m_queue.front().durationMs);
    emit currentChanged();
}

void MessageBar::removeAll()
{
    if (m_queue.empty())
        return;
    m_queue.clear();
    showNext();
}

void MessageBar::dismiss()
{
    if (m_queue.empty())
        return;
    m_queue.pop_front();
    showNext();
}

void MessageBar::triggerAction()
{
    if (m_queue.empty())
        return;
    std::function<void()> action = std::move(m_queue.front().action);
    dismiss();
    if (action)
        action();
}

QStringList MessageBar::texts() const
{
    QStringList out;
    for (const Message &message : m_queue)
        out << message.text;
    return out;
}

} // namespace tarnwick
