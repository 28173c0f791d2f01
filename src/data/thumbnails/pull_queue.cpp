#include "data/thumbnails/pull_queue.h"

#include <QPointer>
#include <algorithm>

namespace tarnwick {

PullQueue::PullQueue(int limit, QObject *parent)
    : QObject(parent)
    , m_limit(std::max(1, limit))
{
}

quint64 PullQueue::add(Job job)
{
    const quint64 id = ++m_next;
    m_waiting.push_back(Waiting { id, std::move(job) });
    pump();
    return id;
}

bool PullQueue::remove(quint64 id)
{
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(), [id](const Waiting &w) { return w.id == id; });
    if (it == m_waiting.end())
        return false;
    m_waiting.erase(it);
    return true;
}

void PullQueue::setHeld(bool held)
{
    if (m_held == held)
        return;
    m_held = held;
    pump();
}

void PullQueue::pump()
{
    while (!m_held && m_running < m_limit && !m_waiting.empty()) {
        Job job = std::move(m_waiting.front().job);
        m_waiting.pop_front();
        ++m_running;
        runOne(std::move(job));
    }
}

QCoro::Task<void> PullQueue::runOne(Job job)
{
    QPointer<PullQueue> self(this);
    try {
        co_await job();
    } catch (...) {
        // A job reports its own outcome; its failure frees its place all the same.
    }
    if (!self)
        co_return;
    --m_running;
    pump();
}

} // namespace tarnwick
