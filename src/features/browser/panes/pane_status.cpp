#include "features/browser/panes/pane_status.h"

#include "core/models/path_text.h"
#include "data/remote/remote_source.h"
#include "data/sides/folder_side.h"
#include "features/browser/panes/pane_controller.h"

namespace tarnwick {

PaneStatus::PaneStatus(QObject *parent)
    : QObject(parent)
{
}

void PaneStatus::setPane(PaneController *pane)
{
    if (pane == m_pane)
        return;
    if (m_pane)
        disconnect(m_pane, nullptr, this, nullptr);
    m_pane = pane;
    m_free.reset();
    m_freeFolder.clear();
    m_wasLoading = false;
    if (m_pane)
        connect(m_pane, &state::HolderBase::changed, this, &PaneStatus::update);
    emit paneChanged();
    update();
}

QString PaneStatus::compose(
    int shown, int total, bool filtered, int selected, qint64 selectedBytes, std::optional<qint64> free)
{
    QString text = filtered ? QStringLiteral("%1 of %2").arg(shown).arg(total)
                            : (total == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(total));
    if (selected > 0)
        text += QStringLiteral(" · %1 selected, %2").arg(selected).arg(humanSize(selectedBytes));
    if (free)
        text += QStringLiteral(" · %1 free").arg(humanSize(*free));
    return text;
}

void PaneStatus::update()
{
    if (!m_pane)
        return;
    const PaneState &state = m_pane->value();
    // A listing that came in (a folder opened, a refresh after a transfer)
    // may stand on another volume or after bytes arrived.
    const bool listed = m_wasLoading && !state.loading;
    m_wasLoading = state.loading;
    if (m_pane->isDeviceSide() && (listed || state.path != m_freeFolder) && !state.loading)
        refreshFreeSpace();

    qint64 bytes = 0;
    for (const FileEntry &entry : state.selectedEntries()) {
        if (!entry.isDir && entry.size > 0)
            bytes += entry.size;
    }
    const QString text = compose(
        m_pane->shownCount(), m_pane->totalCount(), !state.filter.isEmpty(), m_pane->selectedCount(), bytes, m_free);
    if (text != m_text) {
        m_text = text;
        emit textChanged();
    }
}

void PaneStatus::refreshFreeSpace()
{
    if (m_pane && m_pane->isDeviceSide())
        readFreeSpace();
}

QCoro::Task<void> PaneStatus::readFreeSpace()
{
    QPointer<PaneStatus> self(this);
    const quint64 asked = ++m_asked;
    const QString folder = m_pane->path();
    m_freeFolder = folder;
    const std::shared_ptr<const FolderSide> side = m_pane->folderSide();
    const auto *phone = dynamic_cast<const PhoneSide *>(side.get());
    std::optional<qint64> free;
    if (phone && phone->source()) {
        const std::shared_ptr<const RemoteSource> source = phone->source();
        try {
            // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
            QCoro::Task<std::optional<qint64>> asking = source->freeSpace(folder);
            free = co_await std::move(asking);
        } catch (...) {
            // Not known; the line leaves the figure out.
        }
    }
    if (!self || asked != m_asked)
        co_return;
    if (free != m_free) {
        m_free = free;
        update();
    }
}

} // namespace tarnwick
