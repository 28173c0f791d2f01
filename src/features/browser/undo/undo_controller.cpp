#include "features/browser/undo/undo_controller.h"

#include "core/errors/errors.h"
#include "core/models/path_text.h"
#include "features/browser/panes/pane_controller.h"
#include "features/shell/message_bar.h"
#include "features/trash/trash_controller.h"

#include <QPointer>

namespace tarnwick {

UndoController::UndoController(MessageBar &messages, TrashController &trash, PaneController &computerPane,
    PaneController &devicePane, QObject *parent)
    : QObject(parent)
    , m_messages(messages)
    , m_trash(trash)
{
    connect(&m_messages, &MessageBar::currentChanged, this, [this] {
        const bool now = available();
        if (now != m_available) {
            m_available = now;
            emit availableChanged();
        }
    });
    for (PaneController *pane : { &computerPane, &devicePane }) {
        connect(pane, &PaneController::renamed, this,
            [this, pane = QPointer<PaneController>(pane)](
                quint64 token, int count, const QString &oldName, const QString &newName) {
                const QString text = count == 1 ? QStringLiteral("Renamed \"%1\" to \"%2\"").arg(oldName, newName)
                                                : QStringLiteral("Renamed %1 items").arg(count);
                offer(text, [pane, token]() -> QCoro::Task<void> {
                    if (pane)
                        co_await pane->undoRenames(token);
                });
            });
    }
}

bool UndoController::available() const
{
    return m_offer != 0 && m_messages.showing() && static_cast<quint64>(m_messages.queue()->currentId()) == m_offer;
}

void UndoController::offerRestore(const QList<qint64> &records, const QString &told)
{
    if (records.isEmpty())
        return;
    const std::optional<TrashItem> first = m_trash.find(records.first());
    const QString text = !told.isEmpty() ? told
        : records.size() == 1 && first   ? QStringLiteral("Moved \"%1\" to the trash").arg(first->name)
                                         : QStringLiteral("Moved %1 items to the trash").arg(records.size());
    offer(text, [records, self = QPointer<UndoController>(this)]() -> QCoro::Task<void> {
        if (self)
            co_await self->restoreAll(records);
    });
}

void UndoController::offer(const QString &text, std::function<QCoro::Task<void>()> undo)
{
    QPointer<UndoController> self(this);
    // An older offer's message may still wait; only the newest can be taken.
    if (m_offer != 0)
        m_messages.remove(m_offer);
    m_offer = 0;
    const quint64 id = m_messages.post(MessageBar::Message { text, QStringLiteral("Undo"),
        [self, undo = std::move(undo)] {
            if (self)
                self->run(undo);
        },
        kShownMs, false, 0, true });
    m_offer = id;
    const bool now = available();
    if (now != m_available) {
        m_available = now;
        emit availableChanged();
    }
}

void UndoController::undo()
{
    if (available())
        m_messages.triggerAction();
}

QCoro::Task<void> UndoController::run(std::function<QCoro::Task<void>()> undo)
{
    QPointer<UndoController> self(this);
    m_offer = 0;
    try {
        // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
        QCoro::Task<void> undoing = undo();
        co_await std::move(undoing);
    } catch (...) {
        if (self)
            m_messages.post(QStringLiteral("Could not undo: %1")
                                .arg(errorText(std::current_exception(), ErrorTextForm::messageOnly)));
    }
    if (self)
        emit finished();
}

QCoro::Task<void> UndoController::restoreAll(QList<qint64> records)
{
    QPointer<UndoController> self(this);
    QPointer<TrashController> trash(&m_trash);
    MessageBar *messages = &m_messages;
    // Newest first, so a folder comes back before what was trashed out of it.
    for (auto record = records.crbegin(); record != records.crend(); ++record) {
        if (!self || !trash)
            co_return;
        const std::optional<TrashItem> item = trash->find(*record);
        if (!item)
            throw AppException(QStringLiteral("the item is no longer in the trash"));
        // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
        QCoro::Task<QString> restoring = trash->restore(*item);
        const QString path = co_await std::move(restoring);
        if (self && path != item->originalPath)
            messages->post(QStringLiteral("Restored \"%1\" as \"%2\": something else is at its old path now")
                               .arg(item->name, posixFileName(path)));
    }
}

} // namespace tarnwick
