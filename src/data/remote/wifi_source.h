#pragma once

#include "data/remote/remote_source.h"

#include <memory>

namespace tarnwick {

class StagingRecords;
class WirelessClient;

// Works on the phone through the companion app. Does not own the connection:
// it never closes the client it was given.
class WifiSource final : public RemoteSource {
public:
    // `staging`: where the phone-side staging folders of uploads are recorded
    // until removed; none records nothing.
    explicit WifiSource(std::shared_ptr<WirelessClient> client, std::shared_ptr<StagingRecords> staging = {});

    const std::shared_ptr<WirelessClient> &client() const { return m_client; }

    QString rootPath() const override { return QStringLiteral("/storage/emulated/0/"); }
    QCoro::Task<QList<FileEntry>> list(QString path) const override;
    QCoro::Task<qint64> statSize(QString path) const override;
    QCoro::Task<void> mkdir(QString path) const override;
    QCoro::Task<void> move(QString from, QString to) const override;
    QCoro::Task<void> remove(QString path) const override;
    // "Downloading {name}…" without progress, then records with the bytes
    // moved (of the file, or of a folder's archive), then "Done". The
    // options' cancel token ends it at once and their stall limit bounds
    // every quiet spell; nothing half-written is left.
    QCoro::AsyncGenerator<TransferProgress> pull(
        FileEntry entry, QString localFolder, TransferOptions options) const override;
    // "Uploading {name}…", then records with the bytes sent, then "Done"; as
    // pull. A folder goes up whole, empty folders included; links and special
    // files are left out. A phone that stops answering right after the bytes
    // went is a lost connection, not a copy of the wrong size.
    QCoro::AsyncGenerator<TransferProgress> push(
        FileEntry entry, QString deviceFolder, TransferOptions options) const override;
    // Walks the listings breadth first, one folder at a time, within the
    // limits' depth, folder count and time.
    QCoro::AsyncGenerator<SearchBatch> search(
        QString folder, QString text, SearchLimits limits, std::shared_ptr<CancelToken> cancel) const override;

    // Removes `paths`, staging folders that earlier uploads recorded for the
    // client's phone and could not remove (as `staging` listed them before
    // the client was in use, so none of its own uploads is among them), and
    // forgets them. Only a temporary's name is ever removed. Ends at the
    // first failure of the network: the rest waits for the next time. Fails
    // only when the records cannot be written.
    static QCoro::Task<void> removeLeftStaging(
        std::shared_ptr<WirelessClient> client, std::shared_ptr<StagingRecords> staging, QStringList paths);

private:
    std::shared_ptr<WirelessClient> m_client;
    std::shared_ptr<StagingRecords> m_staging;
};

} // namespace tarnwick
