#pragma once

#include "core/state/container.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace tarnwick {

class LocalFsServiceProvider;
class MessageBar;
class PaneController;
class TransferController;

// Files dragged in from the desktop: uploaded whole onto the phone pane; on
// the computer pane the files (not folders) are copied into its folder.
class DropHandler : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the state graph")
public:
    DropHandler(
        TransferController &transfers, PaneController &computer, LocalFsServiceProvider &fs, MessageBar &messages);
    static std::unique_ptr<DropHandler> create(state::Container &container);

    Q_INVOKABLE void dropUrls(bool deviceSide, const QList<QUrl> &urls);
    QCoro::Task<void> dropOnComputer(QStringList paths);

private:
    TransferController &m_transfers;
    PaneController &m_computer;
    LocalFsServiceProvider &m_fs;
    MessageBar &m_messages;
};

} // namespace tarnwick
