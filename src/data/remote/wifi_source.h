#pragma once

#include "data/remote/remote_source.h"

#include <memory>

namespace tarnwick {

class WirelessClient;

// Works on the phone through the companion app. Does not own the connection:
// it never closes the client it was given.
class WifiSource final : public RemoteSource {
public:
    explicit WifiSource(std::shared_ptr<WirelessClient> client);

    const std::shared_ptr<WirelessClient> &client() const { return m_client; }

    QString rootPath() const override { return QStringLiteral("/storage/emulated/0/"); }
    QCoro::Task<QList<FileEntry>> list(QString path) const override;
    QCoro::Task<qint64> statSize(QString path) const override;
    QCoro::Task<void> mkdir(QString path) const override;
    QCoro::Task<void> move(QString from, QString to) const override;
    QCoro::Task<void> remove(QString path) const override;
    // Two records when it succeeds: "Downloading {name}…" without progress, then "Done".
    QCoro::AsyncGenerator<TransferProgress> pull(FileEntry entry, QString localFolder,
                                                 TransferOptions options) const override;
    // Two records when it succeeds: "Uploading {name}…" without progress, then "Done".
    QCoro::AsyncGenerator<TransferProgress> push(FileEntry entry, QString deviceFolder,
                                                 TransferOptions options) const override;
    // Walks the listings breadth first, one folder at a time, within the
    // limits' depth, folder count and time.
    QCoro::AsyncGenerator<SearchBatch> search(QString folder, QString text, SearchLimits limits,
                                              std::shared_ptr<CancelToken> cancel) const override;

    // Uploads a local folder into deviceFolder (ending in "/"): every file after a
    // "/mkdir" of its phone-side parent; links are not followed. The first failing
    // request ends it.
    static QCoro::Task<void> pushDir(std::shared_ptr<WirelessClient> client, QString localFolder, QString deviceFolder);

private:
    std::shared_ptr<WirelessClient> m_client;
};

} // namespace tarnwick
