#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <stdexcept>

namespace tarnwick {

// Base of every error this application raises on purpose. Its text form is
// "Exception: {message}"; subclasses override textForm().
class AppException : public std::exception {
public:
    explicit AppException(QString message);

    const QString &message() const noexcept { return m_message; }
    virtual QString textForm() const;
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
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

// A failed file-system operation: names what failed, the path and the OS error.
class FileSystemException : public AppException {
public:
    FileSystemException(QString message, QString path, QString osError = {});

    const QString &path() const noexcept { return m_path; }
    const QString &osError() const noexcept { return m_osError; }
    QString textForm() const override;

private:
    QString m_path;
    QString m_osError;
};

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
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);

} // namespace tarnwick
