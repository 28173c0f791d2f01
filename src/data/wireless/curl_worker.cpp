#include "data/wireless/curl_worker.h"

#include "core/errors/errors.h"

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <curl/curl.h>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;

// Bigger pieces than curl's 16 KiB default: fewer callbacks and writes per
// GiB. The most curl accepts. Sending keeps curl's own size: larger ones made
// uploads to the phone several times slower in some runs.
constexpr long kReceiveBuffer = 512L * 1024;
// How often a quiet transfer is looked at.
constexpr int kTickMs = 200;

void initialiseCurlOnce()
{
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

} // namespace

struct CurlWorker::Transfer : std::enable_shared_from_this<CurlWorker::Transfer> {
    State *state = nullptr;
    std::shared_ptr<CurlRequest> request;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    CurlOutcome outcome;

    // Worker thread only.
    bool added = false;
    qint64 moved = 0;
    Clock::time_point lastMove = Clock::now();

    // Progress handed to the running thread, coalesced to one queued call at a time.
    std::atomic<qint64> done { 0 };
    std::atomic<qint64> total { -1 };
    std::atomic<bool> progressQueued { false };
    qint64 reported = -1; // running thread only

    // Running thread only.
    std::coroutine_handle<> waiting;
    bool finished = false;

    ~Transfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }

    void sawBytes(qint64 count)
    {
        if (count > 0) {
            moved += count;
            lastMove = Clock::now();
        }
    }
};

struct CurlWorker::State {
    enum class Command { add, cancel };

    std::unique_ptr<QObject> context = std::make_unique<QObject>(); // lives on the running thread
    std::mutex mutex;
    std::vector<std::pair<Command, std::shared_ptr<Transfer>>> commands;
    bool stopping = false;
    bool started = false;
    CURLM *multi = nullptr;
    std::thread thread;
    std::unordered_map<CURL *, std::shared_ptr<Transfer>> active; // worker thread only

    ~State()
    {
        stop();
        // May be going away inside one of the context's own queued calls.
        context.release()->deleteLater();
    }

    void post(std::pair<Command, std::shared_ptr<Transfer>> command)
    {
        {
            const std::lock_guard lock(mutex);
            if (stopping) {
                if (command.first == Command::add)
                    finish(command.second, CurlOutcome::End::closed, CURLE_OK);
                return;
            }
            commands.push_back(std::move(command));
            if (!started) {
                started = true;
                multi = curl_multi_init();
                thread = std::thread([this] { loop(); });
            }
        }
        curl_multi_wakeup(multi);
    }

    void stop()
    {
        {
            const std::lock_guard lock(mutex);
            if (stopping)
                return;
            stopping = true;
        }
        if (!thread.joinable())
            return;
        curl_multi_wakeup(multi);
        thread.join();
        curl_multi_cleanup(multi);
        multi = nullptr;
    }

    void loop()
    {
        for (;;) {
            std::vector<std::pair<Command, std::shared_ptr<Transfer>>> taken;
            bool ending = false;
            {
                const std::lock_guard lock(mutex);
                taken.swap(commands);
                ending = stopping;
            }
            for (auto &[command, transfer] : taken) {
                if (command == Command::cancel) {
                    if (transfer->added)
                        finish(transfer, CurlOutcome::End::cancelled, CURLE_OK);
                } else if (ending) {
                    finish(transfer, CurlOutcome::End::closed, CURLE_OK);
                } else {
                    transfer->lastMove = Clock::now();
                    if (curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
                        finish(transfer, CurlOutcome::End::done, CURLE_FAILED_INIT);
                        continue;
                    }
                    transfer->added = true;
                    active.emplace(transfer->easy, transfer);
                }
            }
            if (ending) {
                const auto remaining = active;
                for (const auto &[easy, transfer] : remaining)
                    finish(transfer, CurlOutcome::End::closed, CURLE_OK);
                return;
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                const auto found = active.find(message->easy_handle);
                if (found != active.end())
                    finish(found->second, CurlOutcome::End::done, message->data.result);
            }
            const Clock::time_point now = Clock::now();
            std::vector<std::shared_ptr<Transfer>> quiet;
            for (const auto &[easy, transfer] : active) {
                const CurlRequest &request = *transfer->request;
                const bool first = transfer->moved == 0 && request.firstByteMs > 0;
                const int limit = first ? request.firstByteMs : request.stallMs;
                if (limit > 0 && now - transfer->lastMove >= std::chrono::milliseconds(limit))
                    quiet.push_back(transfer);
            }
            for (const auto &transfer : quiet) {
                transfer->outcome.quietMs
                    = std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer->lastMove).count();
                transfer->outcome.anyByte = transfer->moved > 0;
                finish(transfer, CurlOutcome::End::stalled, CURLE_OK);
            }
            curl_multi_poll(multi, nullptr, 0, kTickMs, nullptr);
        }
    }

    // Worker thread (or the running thread once the worker has stopped).
    // Takes its own reference: the caller's may be the entry of `active`
    // that this erases.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the copy is the point
    void finish(std::shared_ptr<Transfer> transfer, CurlOutcome::End end, CURLcode code)
    {
        if (transfer->added) {
            curl_multi_remove_handle(multi, transfer->easy);
            transfer->added = false;
            active.erase(transfer->easy);
        }
        CurlOutcome &outcome = transfer->outcome;
        outcome.end = end;
        outcome.code = code;
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        outcome.status = static_cast<int>(status);
        curl_off_t length = -1;
        curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        outcome.contentLength = length;
        if (code != CURLE_OK)
            outcome.error
                = QString::fromUtf8(transfer->errorText[0] ? transfer->errorText : curl_easy_strerror(code)).trimmed();
        QMetaObject::invokeMethod(
            context.get(), [transfer] { deliver(transfer); }, Qt::QueuedConnection);
    }

    static void report(const std::shared_ptr<Transfer> &transfer)
    {
        transfer->progressQueued = false;
        const qint64 done = transfer->done;
        const qint64 total = transfer->total;
        if (done == transfer->reported || !transfer->request->progress)
            return;
        transfer->reported = done;
        transfer->request->progress(done, total);
    }

    static void deliver(const std::shared_ptr<Transfer> &transfer)
    {
        if (transfer->finished)
            return;
        if (transfer->outcome.end == CurlOutcome::End::done && transfer->outcome.code == CURLE_OK)
            report(transfer);
        transfer->finished = true;
        // What the caller lent the transfer (the sink's file, the progress
        // receiver) is let go here, before the caller goes on, whichever
        // thread drops the transfer last.
        transfer->request->sink = nullptr;
        transfer->request->progress = nullptr;
        if (const auto waiting = std::exchange(transfer->waiting, nullptr))
            waiting.resume();
    }

    void queueProgress(const std::shared_ptr<Transfer> &transfer, qint64 done, qint64 total)
    {
        transfer->done = done;
        transfer->total = total;
        if (!transfer->request->progress || transfer->progressQueued.exchange(true))
            return;
        QMetaObject::invokeMethod(
            context.get(), [transfer] { report(transfer); }, Qt::QueuedConnection);
    }
};

CurlWorker::CurlWorker()
    : m_state(std::make_shared<State>())
{
    initialiseCurlOnce();
}

CurlWorker::~CurlWorker()
{
    stop();
}

void CurlWorker::stop()
{
    m_state->stop();
}

namespace {

size_t receive(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<CurlWorker::Transfer *>(user);
    const size_t total = size * count;
    const auto bytes = static_cast<qint64>(total);
    transfer->sawBytes(bytes);
    const CurlRequest &request = *transfer->request;
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200 && request.sink) {
        try {
            request.sink(data, bytes);
        } catch (...) {
            transfer->outcome.sinkFailure = std::current_exception();
            return 0; // ends the transfer with a write error
        }
        curl_off_t length = -1;
        curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        transfer->state->queueProgress(transfer->shared_from_this(), transfer->done + bytes, length);
    } else if (request.keepBody) {
        transfer->outcome.body.append(data, bytes);
    }
    return total;
}

size_t send(char *buffer, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<CurlWorker::Transfer *>(user);
    QFile &file = *transfer->request->body;
    const size_t room = size * count;
    const qint64 got = file.read(buffer, static_cast<qint64>(room));
    if (got < 0) {
        transfer->outcome.sinkFailure = std::make_exception_ptr(
            FileSystemException(QStringLiteral("Cannot read file"), file.fileName(), file.errorString()));
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(got);
}

int progressed(void *user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto *transfer = static_cast<CurlWorker::Transfer *>(user);
    const qint64 seen = downloaded + uploaded;
    if (seen > transfer->moved)
        transfer->sawBytes(seen - transfer->moved);
    const CurlRequest &request = *transfer->request;
    if (request.body && uploaded != transfer->done)
        transfer->state->queueProgress(transfer->shared_from_this(), uploaded, request.bodySize);
    return 0;
}

// Everything the request asks for, and nothing the environment would add.
void configure(CurlWorker::Transfer &transfer)
{
    CURL *easy = transfer.easy;
    const CurlRequest &request = *transfer.request;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.constData());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    // A redirect would carry the PIN wherever the answer points; the status is the answer.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The phone is on the local network; a proxy would only see the PIN.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectMs));
    if (request.totalMs > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(request.totalMs));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progressed);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    // An empty PIN still goes out as an empty header: "x-pin:" would drop it.
    const QByteArray pin = request.pin.isEmpty() ? QByteArray("x-pin;") : "x-pin: " + request.pin;
    transfer.headers = curl_slist_append(transfer.headers, pin.constData());
    if (request.body) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.bodySize));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, send);
        curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
        transfer.headers = curl_slist_append(transfer.headers, "Content-Type: application/octet-stream");
        // No waiting for a "100 Continue" the phone does not send; an early
        // refusal is read all the same.
        transfer.headers = curl_slist_append(transfer.headers, "Expect:");
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
}

// Suspends until the worker hands the outcome back.
struct Outcome {
    std::shared_ptr<CurlWorker::State> state;
    std::shared_ptr<CurlWorker::Transfer> transfer;

    bool await_ready() const { return transfer->finished; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        transfer->waiting = awaiting;
        state->post({ CurlWorker::State::Command::add, transfer });
    }
    void await_resume() const { }
};

// A coroutine dropped while it waits cancels its request.
struct Abandoned {
    std::shared_ptr<CurlWorker::State> state;
    std::shared_ptr<CurlWorker::Transfer> transfer;

    ~Abandoned()
    {
        if (transfer->waiting) {
            transfer->waiting = nullptr;
            state->post({ CurlWorker::State::Command::cancel, transfer });
        }
    }
};

} // namespace

QCoro::Task<CurlOutcome> CurlWorker::run(std::shared_ptr<CurlRequest> request, std::shared_ptr<CancelToken> cancel)
{
    auto transfer = std::make_shared<Transfer>();
    transfer->request = std::move(request);
    transfer->state = m_state.get();
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
        transfer->outcome.code = CURLE_FAILED_INIT;
        transfer->outcome.error = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
        co_return transfer->outcome;
    }
    configure(*transfer);
    if (cancel && cancel->cancelled()) {
        transfer->outcome.end = CurlOutcome::End::cancelled;
        co_return transfer->outcome;
    }
    const std::shared_ptr<State> state = m_state;
    const CancelSubscription subscription(cancel, [state, weak = std::weak_ptr(transfer)](bool) {
        if (const auto running = weak.lock())
            state->post({ State::Command::cancel, running });
    });
    const Abandoned abandoned { state, transfer };
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    Outcome outcome { state, transfer };
    co_await outcome;
    co_return std::move(transfer->outcome);
}

} // namespace tarnwick
