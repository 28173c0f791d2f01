#include "features/trash/trash_screen_model.h"

#include "core/errors/errors.h"
#include "core/models/path_text.h"
#include "core/state/container.h"
#include "features/shell/message_bar.h"
#include "features/trash/trash_controller.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarnwick {

namespace {

QCoro::Task<void> restoreAndTell(QPointer<TrashController> trash, MessageBar *messages, TrashItem item)
{
    try {
        const QString path = co_await trash->restore(item);
        QString text = QStringLiteral("Restored to %1").arg(path);
        if (path != item.originalPath)
            text += QStringLiteral(": something else is at its old path now");
        const FileLocation location = item.location;
        messages->post(MessageBar::Message { text, QStringLiteral("Show"),
            [trash, location, path] {
                if (trash)
                    emit trash->showRequested(location, path);
            },
            MessageBar::kStandardMs * 2, false, 0, true });
    } catch (...) {
        messages->post(QStringLiteral("Could not restore \"%1\": %2")
                           .arg(item.name, errorText(std::current_exception(), ErrorTextForm::messageOnly)));
    }
}

QCoro::Task<void> deleteAndTell(QPointer<TrashController> trash, MessageBar *messages, TrashItem item)
{
    try {
        co_await trash->deleteForever(item);
    } catch (...) {
        messages->post(QStringLiteral("Could not delete \"%1\": %2")
                           .arg(item.name, errorText(std::current_exception(), ErrorTextForm::messageOnly)));
    }
}

QCoro::Task<void> emptyAndTell(QPointer<TrashController> trash, MessageBar *messages)
{
    try {
        const int left = co_await trash->emptyTrash();
        if (left > 0)
            messages->post(
                QStringLiteral("%1 item(s) on a phone that is not connected were left in the trash").arg(left));
    } catch (...) {
        messages->post(QStringLiteral("Could not empty the trash: %1")
                           .arg(errorText(std::current_exception(), ErrorTextForm::messageOnly)));
    }
}

} // namespace

TrashScreenModel::TrashScreenModel(TrashController &trash, MessageBar &messages, QObject *parent)
    : QObject(parent)
    , m_trash(trash)
    , m_messages(messages)
    , m_items(m_trash)
{
}

TrashScreenModel *TrashScreenModel::create(QQmlEngine *engine, QJSEngine *)
{
    state::Container *container = state::Container::attachedTo(engine);
    Q_ASSERT(container);
    return new TrashScreenModel(container->get<TrashController>(), container->get<MessageBar>());
}

void TrashScreenModel::restore(qint64 id)
{
    if (const std::optional<TrashItem> item = m_trash.find(id))
        restoreAndTell(&m_trash, &m_messages, *item);
}

void TrashScreenModel::deleteForever(qint64 id)
{
    if (const std::optional<TrashItem> item = m_trash.find(id))
        deleteAndTell(&m_trash, &m_messages, *item);
}

void TrashScreenModel::emptyAll()
{
    emptyAndTell(&m_trash, &m_messages);
}

void TrashScreenModel::recheck()
{
    m_trash.settle();
}

} // namespace tarnwick
