#pragma once

#include "core/errors/errors.h"

#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace tarnwick {

// Stops the transfers that listen to it. Callbacks run on the thread that
// cancels, at once and in registration order; one registered after the
// cancellation runs immediately.
class CancelToken {
public:
    // `quitting`: the application is ending and no event will be handled
    // afterwards, so whatever must be cleaned up has to be done now.
    using Callback = std::function<void(bool quitting)>;

    bool cancelled() const { return m_cancelled; }

    void cancel(bool quitting = false)
    {
        if (m_cancelled && !quitting)
            return;
        m_cancelled = true;
        const auto callbacks = m_callbacks;
        for (const auto &[id, callback] : callbacks)
            callback(quitting);
    }

    int subscribe(Callback callback)
    {
        if (m_cancelled)
            callback(false);
        const int id = ++m_next;
        m_callbacks.emplace(id, std::move(callback));
        return id;
    }

    void unsubscribe(int id) { m_callbacks.erase(id); }

private:
    bool m_cancelled = false;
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

// How one pull or push lands. The copy is written under a temporary name
// beside its target and takes the target's name only once it is whole and,
// for a file, of the size the source had when the copy started.
struct TransferOptions {
    // The name in the target folder; empty: the entry's own name.
    QString name;
    // An existing file of that name is replaced (in one step, once the copy
    // is whole); otherwise an existing item makes the transfer fail.
    bool replace = false;
    // The byte count a copied file must have; -1: the source's size, measured
    // when the copy starts.
    qint64 expectedSize = -1;
    // The source is a folder: its files are checked by the caller.
    bool folder = false;
    // No output for this long ends the attempt.
    std::chrono::milliseconds stallLimit { 30000 };
    std::shared_ptr<CancelToken> cancel;
};

} // namespace tarnwick
