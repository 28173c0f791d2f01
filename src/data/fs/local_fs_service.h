#pragma once

#include "core/models/file_entry.h"
#include "core/models/item_tree.h"
#include "core/models/transfer_options.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace tarnwick {

// The computer's file system. Holds no state; one instance serves the whole
// application. Every operation but homeDir does its file work on a worker
// thread with plain data and completes on the thread that started it, so a
// folder copy, a recursive delete or a listing of a huge folder never stalls
// the interface. Failures are FileSystemException.
//
// Nothing existing is ever replaced: a move or copy onto an occupied path
// fails with "Target already exists" naming the target, and both items stay
// as they were.
// Renames in one step and never replaces: 0 on success, else errno (EEXIST
// when the target is taken). Every write that lands a finished item uses it.
int renameNoReplace(const QString &from, const QString &to);

class LocalFsService {
public:
    // HOME, else USERPROFILE, else the current working folder.
    static QString homeDir();

    // The folder's immediate children (location computer), folders first,
    // names compared lower-cased. Links are typed by their target; a dangling
    // link is a non-folder of size -1 with no time; a child whose status
    // cannot be read is left out.
    QCoro::Task<QList<FileEntry>> list(QString folder) const;

    // Every item below the folder by its path there, on a worker: links as
    // links, never entered, so that none makes the walk endless; the trash
    // folder's name and children whose status cannot be read left out, as in
    // list(). `cancel` is looked at before every folder (CancelledException);
    // past `limits` the walk fails with TreeTooLargeException, and a folder
    // that cannot be read fails it too.
    QCoro::Task<ItemTree> tree(QString folder, std::shared_ptr<CancelToken> cancel = {}, TreeLimits limits = {}) const;

    // Length of the regular file at the path (links followed); -1 otherwise.
    QCoro::Task<qint64> sizeOf(QString path) const;

    // Creates the folder and missing parents; an existing folder is fine.
    QCoro::Task<void> mkdir(QString path) const;

    // Renames in one step. Only across volumes (EXDEV) does it copy instead:
    // folders, files and symbolic links (as links), every file checked for
    // its size and synced to the disk, under a hidden name beside the target
    // (crossVolumeCopyPath) that takes the target's name only when whole.
    // Then it deletes from the source only what it copied, unchanged (same
    // device, inode, size and time): what appeared or changed there meanwhile
    // stays, and the result is how many such items were kept (0 for a
    // rename). Any other rename failure is reported as it is; a mounted
    // volume, or a folder holding one, is never moved.
    QCoro::Task<int> move(QString from, QString to) const;

    // Where the computer item at `path` goes to the trash: `homeTrash` when
    // the item lies on the same volume, else a ".AndroidTarnwickTrash"
    // folder (ours, mode 0700) at the top of the item's own volume, so that
    // trashing is a rename; `homeTrash` again when that folder cannot be made
    // or is not ours. The folder returned exists.
    QCoro::Task<QString> trashFolderFor(QString path, QString homeTrash) const;

    // The path names an item directly inside `homeTrash` or inside a
    // ".AndroidTarnwickTrash" folder at the top of a volume, with no ".."
    // or link on the way in: the only places a final delete may touch.
    QCoro::Task<bool> liesInTrash(QString path, QString homeTrash) const;

    // Copies a regular file into the folder under its own name; anything
    // else (a folder, a missing path) is ignored.
    QCoro::Task<void> copyInto(QString path, QString folder) const;

    // Deletes a file or a whole folder. A link (to a folder, or to nothing)
    // loses only the link; a missing path is no error.
    QCoro::Task<void> remove(QString path) const;
};

// Renames in one step and never replaces what is at the target: 0 on
// success, else errno (EEXIST when the target is taken).
int renameNoReplace(const QString &from, const QString &to);

// The last check before something is created on the computer under a name
// that came from outside (a phone, an archive): `path` must be a plain name
// directly inside exactly `folder`, compared as text with "." and ".."
// resolved and links not followed. Throws FileSystemException otherwise.
// Plain text work: safe on any thread.
void requireDirectlyIn(const QString &folder, const QString &path);

// The hidden name beside `target` under which a move across volumes copies,
// the same for the same target every time, so that a copy cut short (by a
// quit) can be found again.
QString crossVolumeCopyPath(const QString &target);

} // namespace tarnwick
