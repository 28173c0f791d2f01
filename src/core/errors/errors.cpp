#include "core/errors/errors.h"

namespace tarnwick {

AppException::AppException(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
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
    : AdbException(defaultMessage())
{
}

FileSystemException::FileSystemException(QString message, QString path, QString osError)
    : AppException(std::move(message))
    , m_path(std::move(path))
    , m_osError(std::move(osError))
{
}

QString FileSystemException::textForm() const
{
    QString text = QStringLiteral("FileSystemException: %1, path = '%2'").arg(message(), m_path);
    if (!m_osError.isEmpty())
        text += QStringLiteral(" (OS Error: %1)").arg(m_osError);
    return text;
}

QString errorText(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppException *>(&error))
        return app->textForm();
    return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}

NameTakenException::NameTakenException(QString name, std::optional<bool> isFolder)
    : AppException(QStringLiteral("A %1 named \"%2\" already exists")
                       .arg(isFolder.value_or(false) ? QStringLiteral("folder") : QStringLiteral("file"), name))
    , m_name(std::move(name))
    , m_isFolder(isFolder)
{
}

} // namespace tarnwick
