#pragma once

#include <QCoroTask>
#include <QObject>
#include <deque>
#include <functional>

namespace tarnwick {

// Low-priority work that reads from a phone (thumbnails): at most `limit`
// jobs run at once, the rest wait in order of arrival. A job taken back
// before it starts never runs. While held (a listing or a transfer runs)
// no job starts; the ones already running finish. Interface thread only.
class PullQueue : public QObject {
    Q_OBJECT
public:
    using Job = std::function<QCoro::Task<void>()>;
    static constexpr int kDefaultLimit = 2;

    explicit PullQueue(int limit = kDefaultLimit, QObject *parent = nullptr);

    quint64 add(Job job);
    // True when the job was still waiting and is now gone.
    bool remove(quint64 id);
    void setHeld(bool held);
    bool held() const { return m_held; }
    int running() const { return m_running; }
    int waiting() const { return int(m_waiting.size()); }

private:
    void pump();
    QCoro::Task<void> runOne(Job job);

    struct Waiting {
        quint64 id;
        Job job;
    };
    std::deque<Waiting> m_waiting;
    int m_limit;
    int m_running = 0;
    bool m_held = false;
    quint64 m_next = 0;
};

} // namespace tarnwick
