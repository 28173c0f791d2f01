#include "core/errors/errors.h"

#include <QLocale>
#include <cerrno>

namespace tarnwick {

AppException::AppException(QString message, ErrorCode code)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
    , m_code(code)
{
}

QString AppException::textForm() const
{
    return QStringLiteral("Exception: ") + m_message;
}

QString AdbException::textForm() const
{
    return QStringLiteral("AdbException: ") + message();
}

const QString &AdbNotFoundException::defaultMessage()
{
    static const QString text
        = QStringLiteral("ADB not found. Open Settings → Download Platform Tools, or connect a device with USB "
                         "debugging enabled.");
    return text;
}

AdbNotFoundException::AdbNotFoundException()
    : AdbException(defaultMessage(), ErrorCode::toolMissing)
{
}

ProcessStartException::ProcessStartException(QString program, QString reason)
    : AppException(QStringLiteral("Could not start %1: %2").arg(program, reason), ErrorCode::toolMissing)
    , m_program(std::move(program))
    , m_reason(std::move(reason))
{
}

ProcessTimeoutException::ProcessTimeoutException(std::chrono::milliseconds bound)
    : AdbException(QStringLiteral("adb did not answer in %1 s").arg((bound.count() + 999) / 1000), ErrorCode::timedOut)
    , m_bound(bound)
{
}

ProcessCancelledException::ProcessCancelledException()
    : AdbException(QStringLiteral("cancelled"), ErrorCode::cancelled)
{
}

FileSystemException::FileSystemException(QString message, QString path, QString osError, ErrorCode code)
    : AppException(std::move(message), code)
    , m_path(std::move(path))
    , m_osError(std::move(osError))
{
}

FileSystemException::FileSystemException(QString message, QString path, int osErrno)
    : FileSystemException(std::move(message), std::move(path), qt_error_string(osErrno), errorCodeForErrno(osErrno))
{
}

QString FileSystemException::textForm() const
{
    return QStringLiteral("FileSystemException: ") + details();
}

QString FileSystemException::details() const
{
    QString text = QStringLiteral("%1, path = '%2'").arg(message(), m_path);
    if (!m_osError.isEmpty())
        text += QStringLiteral(" (OS Error: %1)").arg(m_osError);
    return text;
}

namespace {

ErrorCode codeOfKind(NetworkException::Kind kind)
{
    switch (kind) {
    case NetworkException::Kind::socket:
    case NetworkException::Kind::protocol:
        return ErrorCode::connectionLost;
    case NetworkException::Kind::timedOut:
        return ErrorCode::timedOut;
    case NetworkException::Kind::other:
        break;
    }
    return ErrorCode::unknown;
}

} // namespace

NetworkException::NetworkException(Kind kind, QString message)
    : NetworkException(kind, std::move(message), codeOfKind(kind))
{
}

TreeTooLargeException TreeTooLargeException::tooDeep(const QString &folderName, int depth)
{
    // NOLINTNEXTLINE(modernize-return-braced-init-list): the constructor it inherits is explicit
    return TreeTooLargeException(
        QStringLiteral("\"%1\" goes more than %2 folders deep; a link inside it may lead back into it")
            .arg(folderName, QString::number(depth)));
}

TreeTooLargeException TreeTooLargeException::tooMany(const QString &folderName, qsizetype items)
{
    // NOLINTNEXTLINE(modernize-return-braced-init-list): the constructor it inherits is explicit
    return TreeTooLargeException(
        QStringLiteral("\"%1\" holds more than %2 items; a link inside it may lead to the whole disk")
            .arg(folderName, QLocale(QLocale::English).toString(items)));
}

ErrorCode errorCodeForErrno(int osErrno)
{
    switch (osErrno) {
    case ENOENT:
    case ENOTDIR:
        return ErrorCode::notFound;
    case EEXIST:
    case ENOTEMPTY:
        return ErrorCode::alreadyExists;
    case EACCES:
    case EPERM:
        return ErrorCode::notAuthorized;
    case ENOSPC:
    case EDQUOT:
        return ErrorCode::noSpace;
    case ETIMEDOUT:
        return ErrorCode::timedOut;
    case ECANCELED:
        return ErrorCode::cancelled;
    case ECONNREFUSED:
        return ErrorCode::refused;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
        return ErrorCode::connectionLost;
    case EHOSTUNREACH:
    case ENETUNREACH:
        return ErrorCode::unreachable;
    default:
        return ErrorCode::unknown;
    }
}

ErrorCode errorCode(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return app->code();
    return ErrorCode::unknown;
}

ErrorCode errorCode(const std::exception_ptr &error)
{
    if (!error)
        return ErrorCode::unknown;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorCode(e);
    } catch (...) {
        return ErrorCode::unknown;
    }
}

QString errorText(const std::exception &error, ErrorTextForm form)
{
    const auto *app = dynamic_cast<const AppException *>(&error);
    if (form == ErrorTextForm::messageOnly) {
        if (const auto *fs = dynamic_cast<const FileSystemException *>(&error))
            return fs->details();
        return app ? app->message() : QString::fromUtf8(error.what());
    }
    if (app)
        return app->textForm();
    return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr &error, ErrorTextForm form)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e, form);
    } catch (...) {
        return form == ErrorTextForm::messageOnly ? QStringLiteral("unknown error")
                                                  : QStringLiteral("Exception: unknown error");
    }
}

NameTakenException::NameTakenException(QString name, std::optional<bool> isFolder)
    : AppException(QStringLiteral("A %1 named \"%2\" already exists")
                       .arg(isFolder.value_or(false) ? QStringLiteral("folder") : QStringLiteral("file"), name),
        ErrorCode::alreadyExists)
    , m_name(std::move(name))
    , m_isFolder(isFolder)
{
}

} // namespace tarnwick
