#include "data/sides/folder_tree.h"

#include "core/async/on_worker.h"
#include "core/models/path_text.h"
#include "core/models/transfer_options.h"

namespace tarnwick {

namespace {

// From this many children on, a folder is filed in on a worker.
constexpr qsizetype kWorkerChildren = 1000;

std::pair<ItemTree, QStringList> fileIn(ItemTree tree, const QString &relative, const QList<FileEntry> &children)
{
    QStringList folders;
    tree.reserve(tree.size() + children.size());
    for (const FileEntry &child : children) {
        const QString path = relative.isEmpty() ? child.name : relative + QLatin1Char('/') + child.name;
        tree.insert(path,
            child.isDir ? TreeItem { TreeItem::Kind::folder, -1, {} }
                        : TreeItem { TreeItem::Kind::file, child.size, child.modified });
        if (child.isDir)
            folders.append(path);
    }
    return std::pair { std::move(tree), std::move(folders) };
}

} // namespace

QCoro::Task<ItemTree> listTree(
    FolderLister list, QString root, std::shared_ptr<CancelToken> cancel, TreeLimits limits, const ItemTree *guide)
{
    const QString shown = posixFileName(root);
    ItemTree tree;
    QList<std::pair<QString, int>> pending { { QString(), 0 } };
    while (!pending.isEmpty()) {
        if (cancel && cancel->cancelled())
            throw CancelledException();
        const std::pair<QString, int> next = pending.takeFirst();
        const QString relative = next.first;
        const int depth = next.second;
        const QString folder = relative.isEmpty() ? root : posixJoin(root, relative);
        const QList<FileEntry> children = co_await list(folder);
        if (tree.size() + children.size() > limits.maxItems)
            throw TreeTooLargeException::tooMany(shown, limits.maxItems);
        std::pair<ItemTree, QStringList> added;
        if (children.size() > kWorkerChildren) {
            // The tree is handed over whole, so the worker fills it without a copy.
            auto handed = std::make_shared<ItemTree>(std::move(tree));
            QCoro::Task<std::pair<ItemTree, QStringList>> adding
                = onWorker([handed, relative, children] { return fileIn(std::move(*handed), relative, children); });
            added = co_await std::move(adding);
        } else {
            added = fileIn(std::move(tree), relative, children);
        }
        tree = std::move(added.first);
        for (const QString &child : std::as_const(added.second)) {
            if (guide && guide->value(child).kind != TreeItem::Kind::folder)
                continue;
            if (depth + 1 > limits.maxDepth)
                throw TreeTooLargeException::tooDeep(shown, limits.maxDepth);
            pending.append({ child, depth + 1 });
        }
    }
    co_return tree;
}

bool treeCopied(const ItemTree &original, const ItemTree &copy)
{
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        auto there = copy.constFind(it.key());
        if (there == copy.cend())
            return false;
        if (it->kind == TreeItem::Kind::link)
            continue;
        if (there->kind != it->kind)
            return false;
        if (it->kind == TreeItem::Kind::file && it->size >= 0 && there->size >= 0 && it->size != there->size)
            return false;
    }
    return true;
}

qint64 treeBytes(const ItemTree &tree)
{
    qint64 bytes = 0;
    for (const TreeItem &item : tree) {
        if (item.kind == TreeItem::Kind::file && item.size > 0)
            bytes += item.size;
    }
    return bytes;
}

} // namespace tarnwick
