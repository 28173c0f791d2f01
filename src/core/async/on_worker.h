#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>

namespace tarnwick {

namespace detail {

template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <> struct Outcome<void> {
    std::exception_ptr error;
};

template <typename T> QCoro::Task<T> awaitOutcome(QFuture<Outcome<T>> future)
{
    Outcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome.value);
}

} // namespace detail

// Runs `work` (plain data in, plain data out; it must not touch an object of
// the calling thread) on `pool` and completes on the calling thread with its
// value, or rethrows what it threw. The closure is handed to the pool before
// any coroutine starts (GCC 12, see core/async/co_await_temporaries.h).
template <typename Work> QCoro::Task<std::invoke_result_t<const Work &>> onWorker(QThreadPool *pool, Work work)
{
    using T = std::invoke_result_t<const Work &>;
    QFuture<detail::Outcome<T>> future = QtConcurrent::run(pool, [work = std::move(work)] {
        detail::Outcome<T> result;
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                result.value = work();
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    return detail::awaitOutcome<T>(std::move(future));
}

// The same on the shared pool.
template <typename Work> QCoro::Task<std::invoke_result_t<const Work &>> onWorker(Work work)
{
    return onWorker(QThreadPool::globalInstance(), std::move(work));
}

} // namespace tarnwick
