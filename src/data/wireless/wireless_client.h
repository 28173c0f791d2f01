#pragma once

#include "core/errors/errors.h"
#include "core/models/file_entry.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace tarnwick {

// A failure of the network itself (no route, refused, reset, closed, a broken
// answer), as opposed to an answer with an unwanted status. The kind lets the
// connection controller tell a lost phone from other failures.
class NetworkException : public AppException {
public:
    enum class Kind {
        socket,   // connect, read or write failed on the socket
        protocol, // the answer was not valid HTTP (e.g. closed before a full response)
        other,    // aborted by close(), and the rest
    };
    NetworkException(Kind kind, QString message) : AppException(std::move(message)), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// The computer-side client of the companion app's HTTP protocol: one base
// address ("http://host:port", used exactly as given) and one PIN, sent as the
// header x-pin on every request. Failures: AppException with "{what} failed:
// HTTP {status}" for an unwanted status, NetworkException for the network.
//
// Requests go through one QNetworkAccessManager, except file transfers
// (download, downloadDir, upload) to an "http" address, which each run on a
// TCP connection of their own for throughput; close() aborts both kinds.
//
// Lifetime contract: an operation copies what it needs before its first
// suspension and never touches `this` afterwards, so the client may be
// destroyed (which closes it) while operations run; they then fail.
class WirelessClient {
public:
    WirelessClient(QString baseUrl, QString pin);
    ~WirelessClient();
    WirelessClient(const WirelessClient &) = delete;
    WirelessClient &operator=(const WirelessClient &) = delete;

    const QString &baseUrl() const;

    // True when "/ping" answered 200; false on anything else. Never fails.
    QCoro::Task<bool> ping() const;
    QCoro::Task<QList<FileEntry>> list(QString path) const;
    // Writes localDir/{last component of remotePath}, replacing a file of that
    // name only once the whole body has arrived; returns that path. A last
    // component that is empty, "." or ".." (or holds a NUL) is refused before
    // anything is sent.
    QCoro::Task<QString> download(QString remotePath, QString localDir) const;
    // Fetches the folder as a ZIP archive, spooled to a temporary file in
    // localDir, and unpacks it there on a background worker (see extractZip).
    QCoro::Task<void> downloadDir(QString remotePath, QString localDir) const;
    // Streams the file from disk as the raw body with a fixed Content-Length;
    // stored on the phone as remoteDir/{last component of localPath}.
    QCoro::Task<void> upload(QString localPath, QString remoteDir) const;
    QCoro::Task<void> move(QString from, QString to) const;
    QCoro::Task<void> mkdir(QString path) const;
    QCoro::Task<void> remove(QString path) const;
    // The size "/stat" reports, whatever the status; -1 when it is no number.
    QCoro::Task<qint64> statSize(QString path) const;

    // Aborts every request under way (their callers see a NetworkException) and
    // refuses new ones. Immediate.
    void close();

    struct Session;

private:
    std::shared_ptr<Session> m_session;
};

} // namespace tarnwick
