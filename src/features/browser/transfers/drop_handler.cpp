#include "features/browser/transfers/drop_handler.h"

#include "core/errors/errors.h"
#include "data/fs/local_fs_service.h"
#include "features/browser/panes/pane_controller.h"
#include "features/browser/transfers/transfer_controller.h"
#include "features/shell/local_fs_provider.h"
#include "features/shell/message_bar.h"

#include <QFileInfo>
#include <QPointer>

namespace tarnwick {

DropHandler::DropHandler(
    TransferController &transfers, PaneController &computer, LocalFsServiceProvider &fs, MessageBar &messages)
    : m_transfers(transfers)
    , m_computer(computer)
    , m_fs(fs)
    , m_messages(messages)
{
}

std::unique_ptr<DropHandler> DropHandler::create(state::Container &container)
{
    return std::make_unique<DropHandler>(container.get<TransferController>(), paneFor(container, PaneSide::computer),
        container.get<LocalFsServiceProvider>(), container.get<MessageBar>());
}

void DropHandler::dropUrls(bool deviceSide, const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    if (paths.isEmpty())
        return;
    if (deviceSide)
        m_transfers.pushLocalPaths(paths);
    else
        dropOnComputer(paths);
}

QCoro::Task<void> DropHandler::dropOnComputer(QStringList paths)
{
    QPointer<DropHandler> self(this);
    const std::shared_ptr<LocalFsService> fs = m_fs.value();
    PaneController *pane = &m_computer;
    const QString folder = pane->path();
    MessageBar *messages = &m_messages;
    QString failure;
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir())
            continue;
        try {
            co_await fs->copyInto(path, folder);
        } catch (...) {
            failure = errorText(std::current_exception(), ErrorTextForm::messageOnly);
        }
        if (!self)
            co_return;
        if (!failure.isEmpty())
            break;
    }
    // Nothing is lost silently: a file that could not be copied is named.
    if (!failure.isEmpty())
        messages->post(failure);
    co_await pane->refresh();
}

} // namespace tarnwick
