#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tarnwick {

class AdbPathController;
class AdbServiceProvider;
class PlatformToolsController;
class SettingsServiceProvider;

// The settings page's state: the adb path being edited, the adb in use and
// what it says of itself, the outcome of the last adb action, and the
// application's version. Lives as long as the page; work still running when
// the page closes (a download, a path being stored) finishes without it.
// The theme controls bind to ThemeSettings directly.
class SettingsScreenController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString pathField READ pathField WRITE setPathField NOTIFY pathFieldChanged)
    // The executable path of the AdbService in use.
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY adbChanged)
    // The first line of `adb version` of that executable, or why it did not run.
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY adbChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY installChanged)
    Q_PROPERTY(double progress READ progress NOTIFY installChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // "v{version} ({build})"
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
    // "Android Tarnwick · v{version} ({build})", or the name alone.
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY versionChanged)
    // Copies, not only moves, are compared with their originals by checksum.
    Q_PROPERTY(bool checkCopies READ checkCopies WRITE setCheckCopies NOTIFY checkCopiesChanged)
public:
    explicit SettingsScreenController(QObject *parent = nullptr);
    // Without settings the page shows its copy check as off and changes nothing.
    SettingsScreenController(AdbPathController &adbPath, AdbServiceProvider &adb, PlatformToolsController &tools,
        SettingsServiceProvider *settings = nullptr, QObject *parent = nullptr);

    static QString savedText() { return QStringLiteral("Saved. adb path updated."); }
    static QString autoDetectText() { return QStringLiteral("Reverted to auto-detected adb."); }
    static QString versionLineFor(const QString &version);

    QString pathField() const { return m_pathField; }
    void setPathField(const QString &text);
    QString currentPath() const;
    QString currentVersion() const { return m_currentVersion; }
    bool installing() const;
    double progress() const;
    QString message() const { return m_message; }
    QString version() const { return m_version; }
    QString versionLine() const { return versionLineFor(m_version); }
    bool checkCopies() const;
    void setCheckCopies(bool check);

    // Each completes once its message is set.
    QCoro::Task<void> save();
    QCoro::Task<void> useAutoDetect();
    QCoro::Task<void> install();

    Q_INVOKABLE void savePath() { save(); }
    Q_INVOKABLE void autoDetect() { useAutoDetect(); }
    Q_INVOKABLE void downloadPlatformTools() { install(); }

    void classBegin() override { }
    void componentComplete() override;

signals:
    void pathFieldChanged();
    void adbChanged();
    void installChanged();
    void messageChanged();
    void versionChanged();
    void checkCopiesChanged();

private:
    void attach(AdbPathController &adbPath, AdbServiceProvider &adb, PlatformToolsController &tools,
        SettingsServiceProvider *settings);
    void setMessage(const QString &message);
    void loadVersion();
    QCoro::Task<void> readAdbVersion();
    // Why a saved path will not work, or none when `adb version` runs.
    static QCoro::Task<std::optional<QString>> problemWith(QString path);

    AdbPathController *m_adbPath = nullptr;
    AdbServiceProvider *m_adb = nullptr;
    PlatformToolsController *m_tools = nullptr;
    SettingsServiceProvider *m_settings = nullptr;
    QString m_pathField;
    QString m_currentVersion;
    QString m_message;
    QString m_version;
    quint64 m_versionRead = 0;
};

} // namespace tarnwick
