#pragma once

#include <QString>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace tarnwick {

// What kind of failure an error is, for code that has to decide on it. The
// layer that reads a tool's words, an errno, a curl code or an HTTP status
// sets it once; screens decide from it and never from a message's words.
enum class ErrorCode {
    unknown,
    notFound,
    refused, // the other end said no (a refused connection, a refused request)
    alreadyExists,
    timedOut,
    cancelled,
    noSpace,
    notAuthorized, // permission denied, or a phone that has not allowed this computer
    connectionLost, // a connection that worked broke off, or never came up
    unreachable, // a phone that could not be reached at its address
    noWifiAddress, // the phone has no Wi-Fi address (Wi-Fi off)
    toolMissing, // adb cannot be started at all
};

// Base of every error this application raises on purpose. Its text form is
// "Exception: {message}"; subclasses override textForm().
class AppException : public std::exception {
public:
    explicit AppException(QString message, ErrorCode code = ErrorCode::unknown);

    const QString &message() const noexcept { return m_message; }
    ErrorCode code() const noexcept { return m_code; }
    virtual QString textForm() const;
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    ErrorCode m_code;
};

class AdbException : public AppException {
public:
    using AppException::AppException;
    QString textForm() const override;
};

// Raised exactly when the adb executable cannot be started at all.
class AdbNotFoundException : public AdbException {
public:
    AdbNotFoundException();
    static const QString &defaultMessage();
};

// The process could not be started at all (missing file, not executable).
class ProcessStartException : public AppException {
public:
    ProcessStartException(QString program, QString reason);
    const QString &program() const noexcept { return m_program; }
    // The system's words for why, as QProcess gave them.
    const QString &reason() const noexcept { return m_reason; }

private:
    QString m_program;
    QString m_reason;
};

// adb ran past its bound and was ended: "adb did not answer in {n} s".
class ProcessTimeoutException : public AdbException {
public:
    explicit ProcessTimeoutException(std::chrono::milliseconds bound);
    std::chrono::milliseconds bound() const noexcept { return m_bound; }

private:
    std::chrono::milliseconds m_bound;
};

// The caller no longer wanted the result; the process was ended.
class ProcessCancelledException : public AdbException {
public:
    ProcessCancelledException();
};

// A failed file-system operation: names what failed, the path and the OS error.
class FileSystemException : public AppException {
public:
    FileSystemException(QString message, QString path, QString osError = {}, ErrorCode code = ErrorCode::unknown);
    // The OS error told by its errno value, which also gives the code.
    FileSystemException(QString message, QString path, int osErrno);

    const QString &path() const noexcept { return m_path; }
    const QString &osError() const noexcept { return m_osError; }
    QString textForm() const override;
    // The text form without its kind: "{message}, path = '{path}' (OS Error: …)".
    QString details() const;

private:
    QString m_path;
    QString m_osError;
};

// A failure of the network itself (no route, refused, reset, closed, a broken
// answer), as opposed to an answer with an unwanted status. The kind lets the
// connection controller tell a lost phone from other failures.
class NetworkException : public AppException {
public:
    enum class Kind {
        socket, // connect, read or write failed on the socket
        protocol, // the answer was not valid HTTP (e.g. closed before a full response)
        // No answer within a bound. Says nothing of whether the phone is
        // still there: a phone busy with a large request still answers others.
        timedOut,
        other, // aborted by close(), and the rest
    };
    // Without a code, one follows from the kind.
    NetworkException(Kind kind, QString message);
    NetworkException(Kind kind, QString message, ErrorCode code)
        : AppException(std::move(message), code)
        , m_kind(kind)
    {
    }
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// The transfer was stopped by its CancelToken.
class CancelledException : public AppException {
public:
    CancelledException()
        : AppException(QStringLiteral("Cancelled"), ErrorCode::cancelled)
    {
    }
};

// The copy was complete but not of the source's size; nothing was put in place.
class SizeMismatchException : public AppException {
public:
    SizeMismatchException(const QString &name, qint64 expected, qint64 actual)
        : AppException(QStringLiteral("%1: %2 bytes copied of %3").arg(name).arg(actual).arg(expected))
    {
    }
};

// A walk went past its limits; the message names the folder and says why.
class TreeTooLargeException : public AppException {
public:
    static TreeTooLargeException tooDeep(const QString &folderName, int depth);
    static TreeTooLargeException tooMany(const QString &folderName, qsizetype items);

private:
    using AppException::AppException;
};

// A statement on the listing cache failed. `storageCode` is the database's
// own primary result code, for the cache to judge whether its file is bad.
class CacheError : public AppException {
public:
    CacheError(QString message, QString detail, int storageCode, ErrorCode code = ErrorCode::unknown)
        : AppException(std::move(message), code)
        , m_detail(std::move(detail))
        , m_storageCode(storageCode)
    {
    }
    const QString &detail() const noexcept { return m_detail; }
    int storageCode() const noexcept { return m_storageCode; }

private:
    QString m_detail;
    int m_storageCode;
};

// A read or write found the cache file damaged while running: it has been
// moved aside (kept, renamed) and a fresh cache started. The message says so.
class CacheReplacedException : public AppException {
public:
    using AppException::AppException;
};

// The code an errno value stands for.
ErrorCode errorCodeForErrno(int osErrno);

// The code of any caught error; unknown for one this application did not raise.
ErrorCode errorCode(const std::exception &error);
ErrorCode errorCode(const std::exception_ptr &error);

// Something is already at the path an item was to be created or renamed to.
// isFolder() is what stands there, when the side could tell.
class NameTakenException : public AppException {
public:
    NameTakenException(QString name, std::optional<bool> isFolder);

    const QString &name() const noexcept { return m_name; }
    std::optional<bool> isFolder() const noexcept { return m_isFolder; }

private:
    QString m_name;
    std::optional<bool> m_isFolder;
};

// The one place that turns any caught error into the text a user sees.
// `withKind` gives the full text form ("AdbException: …"); `messageOnly`
// leaves out the kind, for places that say what kind of failure it was
// in their own words.
enum class ErrorTextForm { withKind, messageOnly };
QString errorText(const std::exception &error, ErrorTextForm form = ErrorTextForm::withKind);
QString errorText(const std::exception_ptr &error, ErrorTextForm form = ErrorTextForm::withKind);

} // namespace tarnwick
