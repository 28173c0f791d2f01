#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tarnwick {

// Stops what listens to it: processes, HTTP requests, worker loops and
// transfers. Callbacks run on the thread that cancels, at once and in
// registration order; one registered after the cancellation runs
// immediately. Once cancelled it stays so.
//
// Any thread may cancel, subscribe or ask cancelled(); a worker polls that.
// Callbacks run under the token's lock, so once unsubscribe() has returned
// on another thread its callback is not running and will not run.
class CancelToken {
public:
    // `quitting`: the application is ending and no event will be handled
    // afterwards, so whatever must be cleaned up has to be done now.
    using Callback = std::function<void(bool quitting)>;

    bool cancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    void cancel(bool quitting = false)
    {
        const std::lock_guard lock(m_mutex);
        if (cancelled() && !quitting)
            return;
        m_cancelled.store(true, std::memory_order_release);
        const auto callbacks = m_callbacks;
        for (const auto &[id, callback] : callbacks)
            callback(quitting);
    }

    int subscribe(Callback callback)
    {
        const std::lock_guard lock(m_mutex);
        if (cancelled())
            callback(false);
        const int id = ++m_next;
        m_callbacks.emplace(id, std::move(callback));
        return id;
    }

    void unsubscribe(int id)
    {
        const std::lock_guard lock(m_mutex);
        m_callbacks.erase(id);
    }

private:
    std::atomic<bool> m_cancelled = false;
    // Recursive: a callback may end what it stops, which unsubscribes.
    std::recursive_mutex m_mutex;
    int m_next = 0;
    std::map<int, Callback> m_callbacks;
};

// Holds a subscription for as long as it lives.
class CancelSubscription {
public:
    CancelSubscription() = default;
    CancelSubscription(std::shared_ptr<CancelToken> token, CancelToken::Callback callback)
        : m_token(std::move(token))
    {
        if (m_token)
            m_id = m_token->subscribe(std::move(callback));
    }
    ~CancelSubscription()
    {
        if (m_token)
            m_token->unsubscribe(m_id);
    }
    CancelSubscription(const CancelSubscription &) = delete;
    CancelSubscription &operator=(const CancelSubscription &) = delete;

private:
    std::shared_ptr<CancelToken> m_token;
    int m_id = 0;
};

} // namespace tarnwick
