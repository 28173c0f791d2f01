#include "features/shell/platform_tools_controller.h"

#include "core/errors/errors.h"
#include "data/adb/platform_tools_installer.h"
#include "features/shell/message_bar.h"
#include "features/shell/shell_providers.h"

#include <QPointer>
#include <cmath>

namespace tarnwick {

PlatformToolsController::PlatformToolsController(SettingsService &settings, AdbPathController &adbPath)
    : m_settings(settings)
    , m_adbPath(adbPath)
{
}

std::unique_ptr<PlatformToolsController> PlatformToolsController::create(state::Container &container)
{
    return std::make_unique<PlatformToolsController>(
        container.get<SettingsServiceProvider>().value(), container.get<AdbPathController>());
}

void PlatformToolsController::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit changed();
}

QCoro::Task<QString> PlatformToolsController::install()
{
    if (m_installing)
        co_return QString();
    QPointer<PlatformToolsController> self(this);
    m_installing = true;
    m_progress = -1;
    emit changed();
    emit started();

    const PlatformToolsInstaller installer = PlatformToolsInstaller::fromSettings(m_settings);
    AdbPathController &adbPath = m_adbPath;
    QString message;
    bool installed = false;
    try {
        std::function<void(double)> onProgress = [self](double progress) {
            if (self)
                self->setProgress(progress);
        };
        // Made apart from the await: g++ mishandles temporaries inside co_await.
        QCoro::Task<QString> download = installer.install(std::move(onProgress));
        const QString path = co_await std::move(download);
        // Stored before it is shown as ready: the next device list uses it.
        co_await adbPath.setPath(path);
        message = installedText(path);
        installed = true;
    } catch (...) {
        message = QStringLiteral("Install failed: ") + errorText(std::current_exception());
    }
    if (self) {
        self->m_installing = false;
        emit self->changed();
        emit self->finished(installed, message);
    }
    co_return message;
}

QCoro::Task<QString> PlatformToolsController::installWithMessages(MessageBar &messages)
{
    if (m_installing)
        co_return QString();
    QPointer<MessageBar> bar(&messages);
    MessageBar::Message running;
    running.text = startedText();
    running.persistent = true;
    const quint64 id = messages.post(std::move(running));
    const QMetaObject::Connection follow = connect(this, &PlatformToolsController::changed, &messages, [this, bar, id] {
        if (bar && m_installing && m_progress >= 0)
            bar->update(id, QStringLiteral("%1 %2%").arg(startedText()).arg(int(std::floor(m_progress * 100))));
    });
    QPointer<PlatformToolsController> self(this);
    const QString outcome = co_await install();
    if (self)
        disconnect(follow);
    if (bar) {
        bar->remove(id);
        bar->post(outcome);
    }
    co_return outcome;
}

} // namespace tarnwick
