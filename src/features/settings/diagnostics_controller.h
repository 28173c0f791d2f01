#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <chrono>

namespace tarnwick {

class AdbServiceProvider;
class MessageBar;

// "Copy diagnostics": the text a user pastes into a problem report — the
// application's version and build, Qt, the OS, the first line of
// `adb version` and the end of the log file — put on the clipboard.
//
// In QML it finds the state graph through its engine, for the adb path and
// the message bar.
class DiagnosticsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    struct Report {
        QString version;
        QString build;
        QString qtVersion;
        QString os;
        QString adbPath;
        QString adbVersion; // the first line of its answer, or why there is none
        QStringList logLines;
    };

    static constexpr int kLogLines = 200;
    static constexpr std::chrono::milliseconds kAdbTimeout { 5000 };

    explicit DiagnosticsController(QObject *parent = nullptr);
    DiagnosticsController(AdbServiceProvider &adb, MessageBar &messages, QString logFolder, QObject *parent = nullptr);

    static QString compose(const Report &report);
    // The first line `adb version` prints; a reason in its place when adb
    // cannot start, fails or gives no answer in time (it is then killed).
    static QCoro::Task<QString> adbVersion(QString adbPath, std::chrono::milliseconds timeout = kAdbTimeout);

    bool busy() const { return m_busy; }

    // Gathers the report; never fails.
    QCoro::Task<QString> collect();
    // Gathers the report, puts it on the clipboard and says so on the message
    // bar. A second call while one runs is ignored.
    Q_INVOKABLE void copy();

signals:
    void busyChanged();
    // After the text went to the clipboard.
    void copied(const QString &text);

private:
    QCoro::Task<void> copyToClipboard();
    void attachToEngineGraph();
    void setBusy(bool busy);

    AdbServiceProvider *m_adb = nullptr;
    MessageBar *m_messages = nullptr;
    QString m_logFolder;
    bool m_busy = false;
};

} // namespace tarnwick
