#include "features/browser/panes/folder_watcher.h"

#include "features/browser/panes/pane_controller.h"

namespace tarnwick {

FolderWatcher::FolderWatcher(PaneController &pane, QObject *parent)
    : QObject(parent)
    , m_pane(pane)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &FolderWatcher::settled);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    connect(&pane, &state::HolderBase::changed, this, &FolderWatcher::follow);
    follow();
}

void FolderWatcher::follow()
{
    const QString folder = m_pane.path();
    if (folder == m_folder)
        return;
    if (!m_folder.isEmpty())
        m_watcher.removePath(m_folder);
    m_folder = folder;
    m_settle.stop();
    if (!folder.isEmpty())
        m_watcher.addPath(folder);
}

void FolderWatcher::settled()
{
    // A load of its own is under way: look again once it is over.
    if (m_pane.loading()) {
        m_settle.start();
        return;
    }
    m_pane.refreshKeepingSelection();
}

} // namespace tarnwick
