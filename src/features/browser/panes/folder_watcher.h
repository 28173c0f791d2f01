#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

namespace tarnwick {

class PaneController;

// Keeps the computer pane in step with its folder when something outside the
// app changes it. Bursts of changes (an unpacked archive, a build) make one
// quiet refresh once they have settled; selection and scroll position stay.
class FolderWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 300;

    explicit FolderWatcher(PaneController &pane, QObject *parent = nullptr);

private:
    void follow();
    void settled();

    PaneController &m_pane;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QString m_folder;
};

} // namespace tarnwick
