#include "features/browser/transfer_controller.h"

#include "core/errors/errors.h"
#include "core/logging/log_categories.h"
#include "data/fs/local_fs_service.h"
#include "data/remote/remote_source.h"
#include "features/browser/browser_providers.h"
#include "features/browser/pane_controller.h"
#include "features/trash/trash_controller.h"
#include "features/shell/local_fs_provider.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <chrono>

namespace tarnwick {

namespace {

// relative path -> size (-1 for folders and where none is known)
using Tree = QHash<QString, std::pair<bool, qint64>>;
using Lister = std::function<QCoro::Task<QList<FileEntry>>(QString)>;

QCoro::Task<Tree> listTree(Lister list, QString root, QString separator)
{
    Tree tree;
    QStringList pending{QString()};
    while (!pending.isEmpty()) {
        const QString relative = pending.takeFirst();
        const QString folder = relative.isEmpty() ? root : root + separator + relative;
        const QList<FileEntry> children = co_await list(folder);
        for (const FileEntry &child : children) {
            const QString path = relative.isEmpty() ? child.name : relative + QLatin1Char('/') + child.name;
            tree.insert(path, {child.isDir, child.isDir ? -1 : child.size});
            if (child.isDir)
                pending.append(path);
        }
    }
    co_return tree;
}

// Every item of the original has its counterpart in the copy, files of the
// same size where both sides know one.
bool treeCopied(const Tree &original, const Tree &copy)
{
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        auto there = copy.constFind(it.key());
        if (there == copy.cend() || there->first != it->first)
            return false;
        if (!it->first && it->second >= 0 && there->second >= 0 && it->second != there->second)
            return false;
    }
    return true;
}

} // namespace

TransferController::TransferController(state::Container &container)
    : ValueHolder(std::nullopt), m_container(container)
{
}

std::unique_ptr<TransferController> TransferController::create(state::Container &container)
{
    return std::make_unique<TransferController>(container);
}

QCoro::Task<void> TransferController::withRetry(std::function<QCoro::Task<void>()> step)
{
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_await step();
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt >= kAttempts)
            std::rethrow_exception(failure);
        co_await QCoro::sleepFor(std::chrono::milliseconds(kPauseMs));
    }
}

void TransferController::update(const std::function<void(TransferState &)> &change)
{
    if (!value())
        return;
    TransferState next = *value();
    change(next);
    publish(next);
}

QCoro::Task<void> TransferController::pullToComputer(QList<FileEntry> entries, bool move)
{
    return run(TransferKind::pull, std::move(entries), move);
}

QCoro::Task<void> TransferController::pushToDevice(QList<FileEntry> entries, bool move)
{
    return run(TransferKind::push, std::move(entries), move);
}

QCoro::Task<void> TransferController::run(TransferKind kind, QList<FileEntry> entries, bool move)
{
    if (isBusy() || entries.isEmpty())
        co_return;
    const std::shared_ptr<const RemoteSource> source = m_container.get<SelectedSourceProvider>().value();
    if (!source)
        co_return;
    QPointer<TransferController> self(this);
    const bool pull = kind == TransferKind::pull;
    PaneController &computerPane = paneFor(m_container, PaneSide::computer);
    PaneController &devicePane = paneFor(m_container, PaneSide::device);
    const QString target = pull ? computerPane.path() : devicePane.path();
    const std::shared_ptr<LocalFsService> fs = m_container.get<LocalFsServiceProvider>().value();
    TrashController &trash = m_container.get<TrashController>();
    // A move trashes its originals on the phone they came from, whatever is selected by then.
    const std::optional<RemoteDevice> batchDevice = m_container.get<SelectedDeviceProvider>().value();
    const std::optional<TrashPhone> batchPhone =
        batchDevice ? std::optional<TrashPhone>(TrashPhone{source, batchDevice->id, batchDevice->shortName()})
                    : std::nullopt;
    bool sourceSideChanged = false;
    const int total = static_cast<int>(entries.size());

    for (int k = 0; k < total; ++k) {
        const FileEntry entry = entries.at(k);
        // Set before the first wait, so a second start in this turn sees a busy controller.
        publish(TransferState{kind, entry.name, 0, move, k + 1, total, false, std::nullopt, std::nullopt});
        QString failure;
        try {
            // A named step, not a temporary: GCC 12 destroys temporaries in a
            // co_await expression twice.
            std::function<QCoro::Task<void>()> step = [self, source, entry, target, pull]() -> QCoro::Task<void> {
                auto progress = pull ? source->pull(entry, target) : source->push(entry, target);
                for (auto it = co_await progress.begin(); it != progress.end(); co_await ++it) {
                    const double fraction = (*it).fraction;
                    if (fraction >= 0 && self)
                        self->update([fraction](TransferState &s) { s.fraction = fraction; });
                }
            };
            co_await withRetry(std::move(step));
            if (!self)
                co_return;

            bool copied = true;
            if (entry.isDir) {
                // Plain locals: GCC 12 mishandles temporaries inside co_await expressions.
                const QString copy = pull ? QDir(target).filePath(entry.name) : target + entry.name;
                const Lister remote = [source](QString path) { return source->list(path); };
                const Lister local = [fs](QString path) { return fs->list(path); };
                const Lister originalSide = pull ? remote : local;
                const Lister copySide = pull ? local : remote;
                const QString slash = QStringLiteral("/");
                const Tree original = co_await listTree(originalSide, entry.path, slash);
                const Tree copied_ = co_await listTree(copySide, copy, slash);
                copied = treeCopied(original, copied_);
                if (!self)
                    co_return;
                update([copied](TransferState &s) {
                    s.fraction = 1;
                    if (!copied)
                        s.verified = false;
                });
            } else {
                qint64 size = -1;
                if (pull) {
                    const QString copyPath = QDir(target).filePath(entry.name);
                    size = co_await fs->sizeOf(copyPath);
                } else {
                    const QString copyPath = target + entry.name;
                    size = co_await source->statSize(copyPath);
                }
                copied = entry.size < 0 || entry.size == size;
                if (!self)
                    co_return;
                update([copied](TransferState &s) {
                    s.fraction = 1;
                    s.verified = copied;
                });
            }
            // The original goes to the trash only once its copy checked out.
            if (move && copied) {
                const bool trashed = co_await trash.trash(entry, batchPhone);
                if (!self)
                    co_return;
                sourceSideChanged = sourceSideChanged || trashed;
            }
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        qCDebug(lcTransfer).noquote() << (pull ? "pull" : "push") << entry.path << "into" << target
                                      << (!failure.isEmpty() ? failure
                                          : verified() == 0  ? QStringLiteral("size mismatch")
                                                             : QStringLiteral("copied"));
        if (!failure.isEmpty()) {
            update([failure](TransferState &s) {
                s.error = failure;
                s.done = true;
            });
            co_return;
        }
    }
    update([](TransferState &s) { s.done = true; });
    PaneController &targetPane = pull ? computerPane : devicePane;
    PaneController &sourcePane = pull ? devicePane : computerPane;
    targetPane.refresh();
    if (sourceSideChanged)
        sourcePane.refresh();
}

void TransferController::transferSelection(bool fromDevice, bool move)
{
    PaneController &pane = paneFor(m_container, fromDevice ? PaneSide::device : PaneSide::computer);
    const QList<FileEntry> entries = pane.value().selectedEntries();
    if (fromDevice)
        pullToComputer(entries, move);
    else
        pushToDevice(entries, move);
}

void TransferController::transferEntry(bool fromDevice, const QString &path, bool move)
{
    PaneController &pane = paneFor(m_container, fromDevice ? PaneSide::device : PaneSide::computer);
    for (const FileEntry &entry : pane.value().entries) {
        if (entry.path != path)
            continue;
        if (fromDevice)
            pullToComputer({entry}, move);
        else
            pushToDevice({entry}, move);
        return;
    }
}

void TransferController::pushLocalPaths(const QStringList &paths)
{
    QList<FileEntry> entries;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        FileEntry entry;
        entry.path = info.absoluteFilePath();
        entry.name = info.fileName();
        entry.isDir = info.isDir();
        entry.location = FileLocation::computer;
        entry.size = entry.isDir ? -1 : info.size();
        entry.modified = info.lastModified();
        entries.append(entry);
    }
    pushToDevice(entries, false);
}

} // namespace tarnwick
