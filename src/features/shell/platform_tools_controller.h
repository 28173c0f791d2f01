#pragma once

#include "core/state/container.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace tarnwick {

class AdbPathController;
class MessageBar;
class SettingsService;

// The one platform-tools download of the application, whoever started it (the
// settings page, or the device area's not-found message): at most one runs,
// and both places show the same progress. A finished install becomes the
// configured adb path, which replaces the AdbService and rebuilds the device
// list.
class PlatformToolsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
    Q_PROPERTY(bool installing READ installing NOTIFY changed)
    // 0 to 1 while the length is known, else -1.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
public:
    PlatformToolsController(SettingsService &settings, AdbPathController &adbPath);
    static std::unique_ptr<PlatformToolsController> create(state::Container &container);

    static QString startedText() { return QStringLiteral("Downloading Android Platform Tools…"); }
    static QString installedText(const QString &path)
    {
        return QStringLiteral("Installed. adb is ready at:\n%1").arg(path);
    }

    bool installing() const { return m_installing; }
    double progress() const { return m_progress; }

    // Downloads, unpacks and configures; completes with the outcome text
    // ("Installed. adb is ready at:\n{path}" or "Install failed: {error}").
    // While one runs, another call does nothing and completes with "".
    QCoro::Task<QString> install();
    // The same, told through the message bar: a running percentage, then the outcome.
    QCoro::Task<QString> installWithMessages(MessageBar &messages);

signals:
    void changed();
    void started();
    void finished(bool installed, const QString &message);

private:
    void setProgress(double progress);

    SettingsService &m_settings;
    AdbPathController &m_adbPath;
    bool m_installing = false;
    double m_progress = -1;
};

} // namespace tarnwick
