#pragma once

#include "core/models/content_digest.h"
#include "core/models/file_entry.h"
#include "core/models/search_batch.h"
#include "core/models/transfer_options.h"
#include "core/models/transfer_progress.h"
#include "core/models/trash_item.h"

#include <QCoroAsyncGenerator>
#include <QCoroTask>
#include <QString>
#include <memory>

namespace tarnwick {

class AdbService;
class WirelessClient;

// The one interface through which the rest of the application works on a
// phone's storage, over adb or over the companion app. Sources are small
// immutable values; a new one is made whenever the selected device changes.
class RemoteSource {
public:
    virtual ~RemoteSource() = default;

    // Always ends in "/".
    virtual QString rootPath() const = 0;
    // The root and the trash folder's name, no "/" at the end.
    QString trashDir() const { return rootPath() + QLatin1String(kPhoneTrashFolderName); }
    // The trash folder an item at `path` goes to: on another volume of the
    // phone (an SD card or USB drive, "/storage/XXXX-XXXX/...") the one at
    // that volume's root, so trashing stays a rename on the volume rather
    // than a copy across volumes that can be cut half-way; else trashDir().
    QString trashDirFor(const QString &path) const;
    // Whether `path` names an item directly inside one of this phone's trash
    // folders (trashDir() or a volume's), the only places a final delete may act.
    bool isInTrash(const QString &path) const;
    // "/storage/{volume}" for a path on a volume other than the shared
    // storage, else empty.
    static QString volumeRoot(const QString &path);

    // Whether a file pushed to `path` is a photo, video or sound in the
    // phone's shared storage (or a memory card), which its gallery and
    // players index: not in an app's own folders, a hidden folder or a trash.
    bool isSharedMedia(const QString &path) const;

    // The checksums of these files of one phone folder (see FolderDigests),
    // computed on the phone; kind none where this link offers no checksum.
    virtual QCoro::Task<FolderDigests> digests(
        QString folder, QStringList names, qint64 bytes, std::shared_ptr<CancelToken> cancel) const;
    // Has the phone's media index take in these new files, where the phone
    // needs telling. Never fails: a failure is logged.
    virtual QCoro::Task<void> announceMedia(QStringList paths) const;

    virtual QCoro::Task<QList<FileEntry>> list(QString path) const = 0;
    virtual QCoro::Task<qint64> statSize(QString path) const = 0;
    // Free bytes on the volume that holds `path`; none when the link cannot tell.
    virtual QCoro::Task<std::optional<qint64>> freeSpace(QString path) const;
    virtual QCoro::Task<void> mkdir(QString path) const = 0;
    virtual QCoro::Task<void> move(QString from, QString to) const = 0;
    virtual QCoro::Task<void> remove(QString path) const = 0;
    // Copies the entry into the local folder, under its own name unless the
    // options give another. Nothing existing is replaced unless the options
    // say so; a copy takes its name only once it is whole.
    virtual QCoro::AsyncGenerator<TransferProgress> pull(
        FileEntry entry, QString localFolder, TransferOptions options) const = 0;
    // Copies the computer entry into the device folder (ending in "/"), as pull.
    virtual QCoro::AsyncGenerator<TransferProgress> push(
        FileEntry entry, QString deviceFolder, TransferOptions options) const = 0;
    // Entries under the folder, at any level up to the limits, whose name
    // holds `text` literally (glob characters match themselves), compared
    // without regard to case; in batches as they are found. The trash folder
    // is never searched and nothing outside the folder is returned. Fails
    // when the folder itself cannot be searched, with CancelledException
    // once `cancel` fires.
    virtual QCoro::AsyncGenerator<SearchBatch> search(
        QString folder, QString text, SearchLimits limits, std::shared_ptr<CancelToken> cancel) const = 0;
};

class AdbSource final : public RemoteSource {
public:
    AdbSource(std::shared_ptr<const AdbService> service, QString serial);

    const QString &serial() const { return m_serial; }
    const std::shared_ptr<const AdbService> &service() const { return m_service; }

    QString rootPath() const override { return QStringLiteral("/sdcard/"); }
    QCoro::Task<QList<FileEntry>> list(QString path) const override;
    QCoro::Task<qint64> statSize(QString path) const override;
    QCoro::Task<std::optional<qint64>> freeSpace(QString path) const override;
    QCoro::Task<void> mkdir(QString path) const override;
    QCoro::Task<void> move(QString from, QString to) const override;
    QCoro::Task<void> remove(QString path) const override;
    QCoro::AsyncGenerator<TransferProgress> pull(
        FileEntry entry, QString localFolder, TransferOptions options) const override;
    QCoro::AsyncGenerator<TransferProgress> push(
        FileEntry entry, QString deviceFolder, TransferOptions options) const override;
    QCoro::AsyncGenerator<SearchBatch> search(
        QString folder, QString text, SearchLimits limits, std::shared_ptr<CancelToken> cancel) const override;
    QCoro::Task<FolderDigests> digests(
        QString folder, QStringList names, qint64 bytes, std::shared_ptr<CancelToken> cancel) const override;
    QCoro::Task<void> announceMedia(QStringList paths) const override;

private:
    std::shared_ptr<const AdbService> m_service;
    QString m_serial;
};

} // namespace tarnwick
