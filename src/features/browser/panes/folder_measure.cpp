#include "features/browser/panes/folder_measure.h"

#include "core/async/cancel_token.h"
#include "core/models/path_text.h"
#include "data/sides/folder_side.h"
#include "features/browser/panes/pane_controller.h"

namespace tarnwick {

FolderMeasure::FolderMeasure(QObject *parent)
    : QObject(parent)
{
}

FolderMeasure::~FolderMeasure()
{
    if (m_token)
        m_token->cancel();
}

QString FolderMeasure::describe(qint64 bytes, qsizetype items)
{
    return QStringLiteral("%1 in %2")
        .arg(humanSize(bytes), items == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(items));
}

void FolderMeasure::measure(const QString &folder)
{
    cancel();
    if (!m_pane || !m_pane->folderSide())
        return;
    m_token = std::make_shared<CancelToken>();
    m_measuring = true;
    m_text.clear();
    emit changed();
    walk(folder, m_token);
}

void FolderMeasure::cancel()
{
    if (m_token)
        m_token->cancel();
    m_token.reset();
    if (m_measuring) {
        m_measuring = false;
        emit changed();
    }
}

QCoro::Task<void> FolderMeasure::walk(QString folder, std::shared_ptr<CancelToken> token)
{
    QPointer<FolderMeasure> self(this);
    const std::shared_ptr<const FolderSide> side = m_pane->folderSide();
    QString text;
    try {
        // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
        QCoro::Task<ItemTree> walking = side->tree(folder, token);
        const ItemTree tree = co_await std::move(walking);
        qint64 bytes = 0;
        for (const TreeItem &item : tree) {
            if (item.kind == TreeItem::Kind::file && item.size > 0)
                bytes += item.size;
        }
        text = describe(bytes, tree.size());
    } catch (...) {
        text = QStringLiteral("Could not measure: %1")
                   .arg(errorText(std::current_exception(), ErrorTextForm::messageOnly));
    }
    if (!self || token != m_token || token->cancelled())
        co_return;
    m_measuring = false;
    m_text = text;
    emit changed();
}

} // namespace tarnwick
