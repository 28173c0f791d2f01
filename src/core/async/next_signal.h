#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace tarnwick {

// Completes once `sender` has emitted `signal`, or when `sender` is gone; the
// awaiting coroutine resumes from the event loop, never inside the emission.
//
// Use it instead of co_await qCoro(sender, signal) (QCoro 0.8): that posts one
// wake-up per emission straight into the awaiting frame, so a signal emitted
// twice before the first wake-up arrives (a lock released twice in one turn)
// runs the second into a frame that has already ended. Here every emission
// only completes a future; the first completes it, the rest find it complete.
// With a timeout it ends at the latest once that has passed.
template <typename Sender, typename Signal>
QCoro::Task<void> nextSignal(Sender *sender, Signal signal, std::optional<std::chrono::milliseconds> timeout)
{
    if (!sender)
        co_return;
    const auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> emitted = promise->future();
    const auto complete = [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    };
    // Takes none of the signal's arguments: a private signal's tag arrives as a null pointer.
    const QMetaObject::Connection onSignal = QObject::connect(sender, signal, sender, complete);
    const QMetaObject::Connection onGone = QObject::connect(sender, &QObject::destroyed, complete);
    QTimer late;
    if (timeout) {
        late.setSingleShot(true);
        QObject::connect(&late, &QTimer::timeout, complete);
        late.start(*timeout);
    }
    co_await emitted;
    QObject::disconnect(onSignal);
    QObject::disconnect(onGone);
}

// The same, without a time limit.
template <typename Sender, typename Signal> QCoro::Task<void> nextSignal(Sender *sender, Signal signal)
{
    return nextSignal(sender, signal, std::optional<std::chrono::milliseconds>());
}

} // namespace tarnwick
