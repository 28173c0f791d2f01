#pragma once

#include "core/errors/errors.h"
#include "core/models/file_entry.h"
#include "core/models/transfer_options.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

namespace tarnwick {

// The code of a failed request, from curl's result code or the status of an
// answer that was not wanted.
ErrorCode errorCodeForCurl(int curlCode);
ErrorCode errorCodeForHttpStatus(int status);

// Bytes moved so far and the whole (-1 when unknown). Called on the
// interface thread, as often as a piece moves.
using ByteProgress = std::function<void(qint64 done, qint64 total)>;

// Bounds one transfer: `cancel` stops it at once (it then fails with
// CancelledException), and a spell of `stallLimit` in which no byte moves
// fails it with a NetworkException.
struct TransferControl {
    std::shared_ptr<CancelToken> cancel;
    std::chrono::milliseconds stallLimit { 30000 };
    // A folder's archive: the phone packs the whole folder before the first
    // byte, so until then this bound counts instead of `stallLimit`. A phone
    // that goes away meanwhile is the heartbeat's to notice: the client's
    // owner closes the client, which ends the wait.
    std::chrono::milliseconds archiveWait { std::chrono::minutes(10) };
};

// How long a client waits on the phone. Every wait has a bound: a phone that
// stops answering without closing the connection must not hold anything up
// for ever.
struct WirelessLimits {
    int pingMs = 4000;
    int connectMs = 5000; // reaching the phone
    int requestMs = 15000; // a listing or another small request, whole
};

// How a download lands on the computer. Nothing there is ever replaced.
struct SaveOptions {
    // The name the listing showed: the file is saved under it, and it must be
    // the path's last part. Empty: the path's last part.
    QString name;
    // A taken name: save as "name (1).ext" (a folder as "F (1)") instead of failing.
    bool keepBoth = false;
    ByteProgress progress;
    TransferControl control;
};

// What a folder download left behind.
struct FolderDownload {
    QString path; // the folder created
    int skipped = 0;
    QStringList reasons; // "{archive entry}: {why}" per skipped entry
};

// The computer-side client of the companion app's HTTP protocol: one base
// address ("http://host:port", used exactly as given) and one PIN, sent as the
// header x-pin on every request. Failures: AppException with "{what} failed:
// HTTP {status}" for any answer with an unwanted status, NetworkException for
// the network and for time-outs (WirelessLimits, and a transfer that moves no
// byte for its TransferControl's stall limit, 30 s unless told). A time-out
// names the time really waited.
//
// Every request runs on the client's CurlWorker, off the interface thread;
// bodies stream between the socket and the disk there. close() ends them all.
//
// Lifetime contract: an operation copies what it needs before its first
// suspension and never touches `this` afterwards, so the client may be
// destroyed (which closes it) while operations run; they then fail.
class WirelessClient {
public:
    WirelessClient(QString baseUrl, const QString &pin, WirelessLimits limits = {});
    ~WirelessClient();
    WirelessClient(const WirelessClient &) = delete;
    WirelessClient &operator=(const WirelessClient &) = delete;

    const QString &baseUrl() const;

    // True when "/ping" answered 200 within the ping limit; false on anything else. Never fails.
    QCoro::Task<bool> ping() const;
    // The folder's entries in the server's order, without the phone trash
    // folder and without entries that are no plain child of the folder
    // (see fileEntriesFromJson).
    QCoro::Task<QList<FileEntry>> list(QString path) const;
    // Writes localDir/{name}, streamed into a hidden part file that takes the
    // name only once whole and never replaces anything (see SaveOptions);
    // returns the path written. A name that is empty, "." or "..", holds a
    // slash or a NUL, or differs from the path's last part is refused before
    // anything is sent.
    QCoro::Task<QString> download(QString remotePath, QString localDir, SaveOptions options = {}) const;
    // Fetches the folder F as a ZIP archive, spooled to a temporary file in
    // localDir, unpacks the entries under "F/" on a background worker into a
    // hidden folder and only then gives it its name in localDir: a new folder,
    // never merged into one that exists (see SaveOptions). Entries outside F/
    // and names the disk refuses are skipped and reported.
    QCoro::Task<FolderDownload> downloadDir(QString remotePath, QString localDir, SaveOptions options = {}) const;
    // Streams the file from disk as the raw body with a fixed Content-Length;
    // stored on the phone as remoteDir/{last component of localPath}. An
    // answer that comes before the body is through is the outcome.
    QCoro::Task<void> upload(
        QString localPath, QString remoteDir, ByteProgress progress = {}, TransferControl control = {}) const;
    // Uploads the local folder L as remoteDir/{name of L}, walked without
    // following links: "/mkdir" for L itself (so an empty folder arrives too)
    // and each folder in it, "/mkdir" of the parent and "/upload" for each
    // regular file. Links and special files (FIFOs, sockets, devices) are
    // skipped, never opened; names keep every character, backslashes too.
    // The first failing request ends it. Returns what was skipped, one
    // "{path}: {why}" each.
    QCoro::Task<QStringList> uploadFolder(
        QString localFolder, QString remoteDir, ByteProgress progress = {}, TransferControl control = {}) const;
    QCoro::Task<void> move(QString from, QString to) const;
    QCoro::Task<void> mkdir(QString path) const;
    QCoro::Task<void> remove(QString path) const;
    // The size "/stat" reports with status 200; -1 on any failure or when it is no number.
    QCoro::Task<qint64> statSize(QString path) const;
    // As statSize, but a failure of the network fails with its NetworkException.
    QCoro::Task<qint64> checkedSize(QString path) const;

    // Aborts every request under way (their callers see a NetworkException) and
    // refuses new ones. Immediate.
    void close();

    struct Session;

private:
    std::shared_ptr<Session> m_session;
};

} // namespace tarnwick
