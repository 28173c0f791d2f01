#pragma once

#include "core/state/container.h"
#include "data/adb/adb_service.h"
#include "data/thumbnails/pull_queue.h"
#include "data/thumbnails/thumbnail_cache.h"

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <unordered_map>

class QQmlEngine;
class QJSEngine;

namespace tarnwick {

class PaneController;
class SelectedDeviceProvider;
class SelectedSourceProvider;
class TransferController;

// Thumbnails of the images in the phone pane, made only for the rows QML
// asks for (the visible ones) and given up when a row scrolls away. Over adb a
// JPEG costs the read of its first bytes (the camera's embedded preview);
// other images, and JPEGs without one, are read whole up to a bound. Reads
// wait in a queue of two that holds still while a listing or a transfer runs.
// Finished thumbnails go to a capped cache folder keyed by phone, path, size
// and modification time. Phones over the companion app show the generic icon.
class PhoneThumbnails : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Lower case, without the dot; both panes show a thumbnail for these.
    Q_PROPERTY(QStringList imageExtensions READ imageExtensions CONSTANT)
public:
    static constexpr qint64 kHeadBytes = 128 * qint64(1024);
    // Files larger than this are never read whole.
    static constexpr qint64 kWholeFileLimit = 24LL * 1024 * 1024;

    PhoneThumbnails(SelectedDeviceProvider &device, SelectedSourceProvider &source, TransferController &transfers,
        PaneController &devicePane, std::shared_ptr<ThumbnailCache> cache);
    static std::unique_ptr<PhoneThumbnails> create(state::Container &container);
    // The graph's instance; it stays owned by the graph.
    static PhoneThumbnails *create(QQmlEngine *engine, QJSEngine *);

    // The image source of a phone pane row: "image://phonethumb/…", or ""
    // when the row shows an icon (not an image, too large, no adb phone).
    Q_INVOKABLE QString source(const QString &path, qint64 size, const QVariant &modified) const;
    static bool isImageName(const QString &name);
    static const QStringList &imageExtensions();

    using Delivery = std::function<void(QImage)>;
    // `id` is what follows "image://phonethumb/". `deliver` is called exactly
    // once, on this thread: with the thumbnail, or a null image when there is
    // none (not decodable, read failed, cancelled).
    void request(quint64 ticket, const QString &id, int edge, Delivery deliver);
    // The row went away: its read leaves the queue, or is stopped if it runs.
    void cancel(quint64 ticket);
    // The window is going: every request is answered with a null image, every
    // read is stopped, and none starts from now on. The stopped reads end
    // once the event loop has run; idle() tells when they have.
    void stop();
    bool idle() const { return m_queue.running() == 0 && m_lookups == 0; }

    PullQueue &queue() { return m_queue; }
    const std::shared_ptr<ThumbnailCache> &cache() const { return m_cache; }

private:
    struct Request {
        ThumbnailKey key;
        std::shared_ptr<const AdbService> adb;
        QString serial;
        Delivery deliver;
        std::shared_ptr<CancelToken> canceller = std::make_shared<CancelToken>();
        quint64 queueId = 0;
    };
    QCoro::Task<void> fetch(quint64 ticket, std::shared_ptr<Request> request);
    static QCoro::Task<void> read(QPointer<PhoneThumbnails> self, quint64 ticket, std::shared_ptr<Request> request,
        std::shared_ptr<ThumbnailCache> cache);
    void finish(quint64 ticket, const QImage &image);
    void watchActivity();
    void updateHold();

    SelectedDeviceProvider &m_device;
    SelectedSourceProvider &m_source;
    TransferController &m_transfers;
    PaneController &m_devicePane;
    std::shared_ptr<ThumbnailCache> m_cache;
    PullQueue m_queue;
    std::unordered_map<quint64, std::shared_ptr<Request>> m_pending;
    bool m_watching = false;
    bool m_stopped = false;
    int m_lookups = 0;
};

} // namespace tarnwick
