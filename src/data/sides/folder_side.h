#pragma once

#include "core/models/file_entry.h"
#include "core/models/item_tree.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace tarnwick {

class CancelToken;
class LocalFsService;
class RemoteSource;

// One side a pane shows and a transfer works between: the computer's file
// system or a phone's storage. Each side spells its paths its own way (the
// computer's folders without a "/" at the end, the phone's with one), so
// every path is made here and never by the caller.
class FolderSide {
public:
    struct Crumb {
        QString name;
        QString path;
    };

    virtual ~FolderSide() = default;

    // Where the side opens.
    virtual QString home() const = 0;
    // The folder above `folder`, none at the top.
    virtual std::optional<QString> parentFolder(const QString &folder) const = 0;
    virtual QString childPath(const QString &folder, const QString &name) const = 0;
    // The path `name` would have beside `path`.
    virtual QString siblingPath(const QString &path, const QString &name) const = 0;
    // The folder and its ancestors, the top first.
    virtual QList<Crumb> crumbs(const QString &folder) const = 0;
    // A folder's path as a listing key, in the side's own spelling.
    virtual QString folderPath(QString folder) const { return folder; }
    // The name this side's listings are cached under; empty when it is listed
    // live only.
    virtual QString cacheKey() const { return {}; }

    virtual QCoro::Task<QList<FileEntry>> list(QString folder) const = 0;
    // Every item below the folder; `cancel` is looked at before every folder.
    // With a guide (the original of a copy) only the folders it has as
    // folders are entered, where the side cannot tell a link from its target.
    virtual QCoro::Task<ItemTree> tree(
        QString folder, std::shared_ptr<CancelToken> cancel, const ItemTree *guide = nullptr) const = 0;
    // Fails with NameTakenException when something is already at `path`.
    virtual QCoro::Task<void> makeFolder(QString path) const = 0;
    // Renames in one step, never onto an existing item (NameTakenException).
    virtual QCoro::Task<void> rename(QString from, QString to) const = 0;
};

class ComputerSide final : public FolderSide {
public:
    explicit ComputerSide(std::shared_ptr<LocalFsService> fs);

    QString home() const override;
    std::optional<QString> parentFolder(const QString &folder) const override;
    QString childPath(const QString &folder, const QString &name) const override;
    QString siblingPath(const QString &path, const QString &name) const override;
    QList<Crumb> crumbs(const QString &folder) const override;
    QCoro::Task<QList<FileEntry>> list(QString folder) const override;
    QCoro::Task<ItemTree> tree(
        QString folder, std::shared_ptr<CancelToken> cancel, const ItemTree *guide) const override;
    QCoro::Task<void> makeFolder(QString path) const override;
    QCoro::Task<void> rename(QString from, QString to) const override;

private:
    std::shared_ptr<LocalFsService> m_fs;
};

// The selected phone, through whichever source reaches it; `deviceId` names
// it in the listing cache.
class PhoneSide final : public FolderSide {
public:
    PhoneSide(std::shared_ptr<const RemoteSource> source, QString deviceId);

    const std::shared_ptr<const RemoteSource> &source() const { return m_source; }
    const QString &deviceId() const { return m_deviceId; }

    QString home() const override;
    std::optional<QString> parentFolder(const QString &folder) const override;
    QString childPath(const QString &folder, const QString &name) const override;
    QString siblingPath(const QString &path, const QString &name) const override;
    QList<Crumb> crumbs(const QString &folder) const override;
    QString folderPath(QString folder) const override;
    QString cacheKey() const override { return m_deviceId; }
    QCoro::Task<QList<FileEntry>> list(QString folder) const override;
    QCoro::Task<ItemTree> tree(
        QString folder, std::shared_ptr<CancelToken> cancel, const ItemTree *guide) const override;
    QCoro::Task<void> makeFolder(QString path) const override;
    QCoro::Task<void> rename(QString from, QString to) const override;

private:
    std::shared_ptr<const RemoteSource> m_source;
    QString m_deviceId;
};

} // namespace tarnwick
