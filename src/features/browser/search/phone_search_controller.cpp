#include "features/browser/search/phone_search_controller.h"

#include "core/errors/errors.h"
#include "core/models/path_text.h"
#include "core/state/container.h"
#include "data/remote/remote_source.h"
#include "features/browser/browser_providers.h"
#include "features/browser/panes/pane_controller.h"
#include "features/browser/transfers/transfer_controller.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarnwick {

namespace {

// The tool's or the phone's own words, after what was tried.
QString failureText(const std::exception_ptr &error, const QString &folder)
{
    const QString context = QStringLiteral("Could not search %1: ").arg(folder);
    try {
        std::rethrow_exception(error);
    } catch (const AppException &own) {
        return context + own.message();
    } catch (...) {
        return context + errorText(error);
    }
}

} // namespace

PhoneSearchController::PhoneSearchController(QObject *parent)
    : QObject(parent)
{
}

PhoneSearchController::PhoneSearchController(
    SelectedSourceProvider &source, PaneController &devicePane, TransferController &transfers, QObject *parent)
    : QObject(parent)
    , m_source(&source)
    , m_devicePane(&devicePane)
    , m_transfers(&transfers)
{
}

PhoneSearchController::~PhoneSearchController()
{
    if (m_cancel)
        m_cancel->cancel();
}

// Made by QML, which gives no constructor arguments: the graph of the engine provides them.
bool PhoneSearchController::attachToEngineGraph()
{
    if (m_source)
        return true;
    state::Container *graph = state::Container::attachedTo(qmlEngine(this));
    if (!graph)
        return false;
    m_source = &graph->get<SelectedSourceProvider>();
    m_devicePane = &paneFor(*graph, PaneSide::device);
    m_transfers = &graph->get<TransferController>();
    return true;
}

QString PhoneSearchController::folder() const
{
    if (!m_folder.isEmpty() || !m_devicePane)
        return m_folder;
    return m_devicePane->path();
}

QString PhoneSearchController::emptyText() const
{
    if (!m_searched || m_searching || !m_error.isEmpty() || count() > 0)
        return {};
    return QStringLiteral("No name under %1 holds “%2”").arg(m_folder, m_text);
}

QCoro::Task<void> PhoneSearchController::search(QString text)
{
    if (text.trimmed().isEmpty())
        co_return;
    if (!attachToEngineGraph())
        co_return;
    if (m_cancel)
        m_cancel->cancel();
    QPointer<PhoneSearchController> self(this);
    const quint64 generation = ++m_generation;
    const std::shared_ptr<CancelToken> cancel = std::make_shared<CancelToken>();
    m_cancel = cancel;
    const std::shared_ptr<const RemoteSource> source = m_source->value();
    m_folder = m_devicePane->path();
    m_text = text;
    m_results.clear();
    m_note.clear();
    m_error.clear();
    m_searched = true;
    if (!source || m_folder.isEmpty()) {
        finish({}, QStringLiteral("No phone is connected"));
        co_return;
    }
    m_searching = true;
    emit changed();

    const QString folder = m_folder;
    const SearchLimits limits = m_limits;
    SearchBatch::End end = SearchBatch::End::none;
    QStringList unreadable;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        QCoro::AsyncGenerator<SearchBatch> batches = source->search(folder, text, limits, cancel);
        for (auto it = co_await batches.begin(); it != batches.end(); co_await ++it) {
            if (!self || generation != self->m_generation)
                co_return; // dropping the sequence ends its process
            const SearchBatch &batch = *it;
            self->m_results.append(batch.found);
            unreadable += batch.unreadable;
            end = batch.end;
            emit self->changed();
        }
    } catch (const CancelledException &) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (cancelled || !self || generation != self->m_generation)
        co_return;

    QString note;
    if (end == SearchBatch::End::capped) {
        note = self->count() >= limits.maxResults
            ? QStringLiteral("Only the first %1 are shown — type more of the name to narrow the search")
                  .arg(limits.maxResults)
            : QStringLiteral("Stopped after %1 folders — search in a smaller folder").arg(limits.maxFolders);
    } else if (end == SearchBatch::End::timedOut) {
        note = QStringLiteral("Stopped after %1 s — search in a smaller folder")
                   .arg(std::chrono::duration_cast<std::chrono::seconds>(limits.timeLimit).count());
    } else if (!unreadable.isEmpty()) {
        note = QStringLiteral("%1 folder(s) could not be searched: %2").arg(unreadable.size()).arg(unreadable.first());
    }
    self->finish(note, failure ? failureText(failure, folder) : QString());
}

void PhoneSearchController::finish(const QString &note, const QString &error)
{
    m_searching = false;
    m_note = note;
    m_error = error;
    emit changed();
}

void PhoneSearchController::stop()
{
    if (!m_searching)
        return;
    ++m_generation;
    if (m_cancel)
        m_cancel->cancel();
    finish(QStringLiteral("Stopped"), {});
}

QCoro::Task<void> PhoneSearchController::open(int row)
{
    if (!attachToEngineGraph() || row < 0 || row >= count())
        co_return;
    const FileEntry entry = m_results.entries().at(row);
    QPointer<PhoneSearchController> self(this);
    PaneController &pane = *m_devicePane;
    QPointer<PaneController> target(&pane);
    QString folder = posixParentPath(entry.path);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    co_await pane.navigate(folder);
    // The user may have gone elsewhere meanwhile; then the pane stays as they left it.
    if (!target || target->path() != folder)
        co_return;
    const QList<FileEntry> &listed = target->value().entries;
    const bool present = std::any_of(
        listed.cbegin(), listed.cend(), [&entry](const FileEntry &item) { return item.path == entry.path; });
    if (!present)
        co_return;
    target->clearSelection();
    target->toggleSelect(entry.path);
    if (self)
        emit self->revealed(entry.path);
}

void PhoneSearchController::copyToComputer(int row)
{
    if (!attachToEngineGraph() || row < 0 || row >= count())
        return;
    m_transfers->pullToComputer({ m_results.entries().at(row) });
}

} // namespace tarnwick
