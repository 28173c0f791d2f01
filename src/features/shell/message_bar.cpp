#include "features/shell/message_bar.h"

namespace tarnwick {

MessageBar::MessageBar()
{
    connect(&m_queue, &SnackbarQueue::currentChanged, this, &MessageBar::currentChanged);
    connect(&m_queue, &SnackbarQueue::waitingChanged, this, &MessageBar::currentChanged);
    connect(&m_queue, &SnackbarQueue::actionTriggered, this, [this](int id) {
        const auto found = m_actions.find(id);
        if (found == m_actions.end())
            return;
        const std::function<void()> action = std::move(found->second);
        m_actions.erase(found);
        if (action)
            action();
    });
}

quint64 MessageBar::post(Message message)
{
    // Actions of messages no longer shown or waiting go.
    std::erase_if(m_actions, [this](const auto &action) { return !m_queue.holds(action.first); });
    const int id = message.ahead && !message.persistent
        ? m_queue.postAhead(message.text, message.actionLabel, message.durationMs)
        : m_queue.post(message.text, message.actionLabel, message.durationMs, message.persistent);
    if (message.action)
        m_actions[id] = std::move(message.action);
    return static_cast<quint64>(id);
}

void MessageBar::remove(quint64 id)
{
    m_actions.erase(static_cast<int>(id));
    m_queue.remove(static_cast<int>(id));
}

void MessageBar::removeAll()
{
    m_actions.clear();
    m_queue.removeAll();
}

} // namespace tarnwick
