#pragma once

#include "core/async/cancel_token.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFile>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

namespace tarnwick {

// One HTTP request for a CurlWorker. Filled in on the thread that runs it;
// from then on only the worker touches it until the outcome is back.
struct CurlRequest {
    QByteArray method = "GET"; // GET, or POST with `body`
    QByteArray url;
    QByteArray pin; // sent as the header x-pin, never logged
    // POST only: read from the current position, exactly `bodySize` bytes.
    std::unique_ptr<QFile> body;
    qint64 bodySize = 0;
    int totalMs = 0; // the whole request, 0: no bound
    int connectMs = 5000;
    int stallMs = 0; // a spell without a byte either way, 0: no bound
    // Until the answer's first body byte, the bound on the spell instead of
    // stallMs (an answer the phone prepares first); 0: stallMs.
    int firstByteMs = 0;
    // Body bytes of a 200 answer, on the worker thread. May throw: the
    // transfer then ends and the outcome carries the failure.
    std::function<void(const char *, qint64)> sink;
    // Keep the body of any answer (without a sink, or not 200) in the outcome.
    bool keepBody = false;
    // Bytes done and the whole (-1 unknown), on the running thread, coalesced.
    std::function<void(qint64, qint64)> progress;
};

struct CurlOutcome {
    enum class End {
        done, // curl finished, well or not: see `code`
        cancelled, // the cancel token fired
        stalled, // nothing moved for stallMs (or firstByteMs)
        closed, // the worker stopped
    };
    End end = End::done;
    int code = 0; // CURLcode
    QString error; // curl's own words for a failure
    int status = 0;
    qint64 quietMs = 0; // stalled: the spell without a byte that ended it
    bool anyByte = false; // stalled: a byte had moved before the spell
    qint64 contentLength = -1;
    QByteArray body;
    std::exception_ptr sinkFailure;
};

// Runs requests with libcurl on a thread of its own (one multi handle), so no
// network wait happens on the thread that asks. Outcomes and progress come
// back on the thread that made the worker, through its event loop.
class CurlWorker {
public:
    CurlWorker();
    ~CurlWorker();
    CurlWorker(const CurlWorker &) = delete;
    CurlWorker &operator=(const CurlWorker &) = delete;

    // Completes once the request ended, one way or another; never throws for
    // the network. The cancel token ends it at once.
    QCoro::Task<CurlOutcome> run(std::shared_ptr<CurlRequest> request, std::shared_ptr<CancelToken> cancel = {});

    // Ends every request under way (outcome `closed`) and the thread; later
    // requests end the same way. Waits only for the worker to let go, never
    // for the network.
    void stop();

    struct Transfer;
    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tarnwick
