#pragma once

#include "core/errors/errors.h"
#include "core/state/holder.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace tarnwick::state {

// The value of an asynchronous holder: the last good data (kept while a new
// build runs and beside an error), whether a build is running, and the text
// form of the last failure with the failure itself, for those that decide on
// its code or kind.
template <typename T> struct AsyncValue {
    bool loading = true;
    std::optional<T> data;
    QString error;
    std::exception_ptr failure;

    bool hasError() const { return !error.isEmpty(); }
    bool operator==(const AsyncValue &other) const
    {
        return loading == other.loading && error == other.error && data.has_value() == other.data.has_value()
            && (!data || HolderEquality<T> {}(*data, *other.data));
    }
};

// Base of holders built by a coroutine. Only the newest build publishes; a
// failed build is retried after 200 ms, doubling up to 6,400 ms, 10 times at
// most; a new rebuild() starts the count again.
template <typename T> class AsyncHolder : public ValueHolder<AsyncValue<T>> {
public:
    static constexpr int kMaxRetries = 10;
    static constexpr int kFirstRetryMs = 200;
    // The longest pause is 32 times the first (6,400 ms for 200 ms).
    static constexpr int kLongestRetryFactor = 32;

    // Starts a new build, superseding any build still running.
    void rebuild()
    {
        ++m_generation;
        m_failures = 0;
        m_retry.stop();
        AsyncValue<T> next = this->value();
        next.loading = true;
        this->publish(std::move(next));
        start(m_generation);
    }

    // Starts a build unless one runs already, without announcing it: listeners
    // hear of it only when its result differs from the value offered (a
    // periodic refresh that finds nothing new notifies nobody).
    void refreshQuietly()
    {
        if (m_building)
            return;
        ++m_generation;
        m_failures = 0;
        m_retry.stop();
        start(m_generation);
    }

    int failedAttempts() const { return m_failures; }
    // A build of the newest generation is running (announced or not).
    bool building() const { return m_building; }

protected:
    explicit AsyncHolder(int firstRetryMs = kFirstRetryMs)
        : m_firstRetryMs(firstRetryMs)
    {
        m_retry.setSingleShot(true);
        QObject::connect(&m_retry, &QTimer::timeout, this, [this] { start(m_generation); });
    }

    // Must guard its own use of `this` after each suspension.
    virtual QCoro::Task<T> build() = 0;

private:
    void start(quint64 generation)
    {
        m_building = true;
        run(generation);
    }

    QCoro::Task<void> run(quint64 generation)
    {
        QPointer<AsyncHolder> self(this);
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            result = co_await build();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || generation != m_generation)
            co_return;
        m_building = false;
        if (result) {
            m_failures = 0;
            this->publish(AsyncValue<T> { false, std::move(result), {} });
            co_return;
        }
        this->publish(AsyncValue<T> { false, this->value().data, errorText(failure), failure });
        if (m_failures < kMaxRetries) {
            const int delay = std::min(m_firstRetryMs << m_failures, m_firstRetryMs * kLongestRetryFactor);
            ++m_failures;
            m_retry.start(delay);
        }
    }

    int m_firstRetryMs;
    quint64 m_generation = 0;
    int m_failures = 0;
    bool m_building = false;
    QTimer m_retry;
};

} // namespace tarnwick::state
