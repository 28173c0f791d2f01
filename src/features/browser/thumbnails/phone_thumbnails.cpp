#include "features/browser/thumbnails/phone_thumbnails.h"

#include "core/async/on_worker.h"
#include "core/logging/log_categories.h"
#include "data/adb/adb_service.h"
#include "data/remote/remote_source.h"
#include "data/thumbnails/exif_thumbnail.h"
#include "features/browser/browser_providers.h"
#include "features/browser/panes/pane_controller.h"
#include "features/browser/panes/pane_state.h"
#include "features/browser/thumbnails/thumbnail_provider.h"
#include "features/browser/transfers/transfer_controller.h"

#include <QBuffer>
#include <QDateTime>
#include <QPointer>
#include <QQmlEngine>
#include <QTransform>
#include <vector>

namespace tarnwick {

namespace {

// exec-out carries no exit status: a read the phone could not do (the file
// gone, the phone unplugged) comes back short, the phone's complaint for its
// bytes. That is no answer to keep.
void requireRead(const QByteArray &bytes, qint64 expected, const QString &path)
{
    if (bytes.size() < expected)
        throw AdbException(QStringLiteral("reading %1 from the phone stopped after %2 of %3 bytes")
                               .arg(path)
                               .arg(bytes.size())
                               .arg(expected));
}

bool isJpegName(const QString &name)
{
    const QString extension = extensionOf(name);
    return extension == QLatin1String("jpg") || extension == QLatin1String("jpeg");
}

// Letters, digits, "-" and "_" only: nothing a URL or QML's image loader rewrites.
QString encodePart(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QString> decodePart(QStringView part)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        part.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return QString::fromUtf8(*decoded);
}

QImage oriented(const QImage &image, int orientation)
{
    const auto rotated
        = [](const QImage &source, qreal degrees) { return source.transformed(QTransform().rotate(degrees)); };
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return rotated(image, 180);
    case 4:
        return image.mirrored(false, true);
    case 5:
        return rotated(image.mirrored(true, false), 270);
    case 6:
        return rotated(image, 90);
    case 7:
        return rotated(image.mirrored(true, false), 90);
    case 8:
        return rotated(image, 270);
    default:
        return image;
    }
}

// Plain data in and out: runs on a worker.
QImage thumbnailFrom(QByteArray bytes, bool jpeg, bool whole, int edge)
{
    if (jpeg) {
        const ExifThumbnail exif = exifThumbnail(bytes);
        if (!exif.jpeg.isEmpty()) {
            const QImage preview = QImage::fromData(exif.jpeg, "JPEG");
            if (!preview.isNull())
                return roundedThumbnail(oriented(preview, exif.orientation), edge);
        }
    }
    if (!whole)
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return makeThumbnail(&buffer, edge);
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Kept for files that cannot be decoded, so they are not read again; shown as the icon.
QImage noThumbnail()
{
    QImage marker(1, 1, QImage::Format_ARGB32_Premultiplied);
    marker.fill(Qt::transparent);
    return marker;
}

} // namespace

PhoneThumbnails::PhoneThumbnails(SelectedDeviceProvider &device, SelectedSourceProvider &source,
    TransferController &transfers, PaneController &devicePane, std::shared_ptr<ThumbnailCache> cache)
    : m_device(device)
    , m_source(source)
    , m_transfers(transfers)
    , m_devicePane(devicePane)
    , m_cache(std::move(cache))
    , m_queue(PullQueue::kDefaultLimit)
{
}

std::unique_ptr<PhoneThumbnails> PhoneThumbnails::create(state::Container &container)
{
    return std::make_unique<PhoneThumbnails>(container.get<SelectedDeviceProvider>(),
        container.get<SelectedSourceProvider>(), container.get<TransferController>(),
        paneFor(container, PaneSide::device), std::make_shared<ThumbnailCache>(ThumbnailCache::defaultFolder()));
}

PhoneThumbnails *PhoneThumbnails::create(QQmlEngine *engine, QJSEngine *)
{
    state::Container *container = state::Container::attachedTo(engine);
    if (!container) {
        engine->throwError(QStringLiteral("PhoneThumbnails needs the state graph attached to the engine"));
        return nullptr;
    }
    PhoneThumbnails *thumbnails = &container->get<PhoneThumbnails>();
    QJSEngine::setObjectOwnership(thumbnails, QJSEngine::CppOwnership);
    return thumbnails;
}

const QStringList &PhoneThumbnails::imageExtensions()
{
    static const QStringList extensions { QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("heic"),
        QStringLiteral("heif") };
    return extensions;
}

bool PhoneThumbnails::isImageName(const QString &name)
{
    return imageExtensions().contains(extensionOf(name));
}

QString PhoneThumbnails::source(const QString &path, qint64 size, const QVariant &modified) const
{
    const QString name = path.section(QLatin1Char('/'), -1);
    if (size < 0 || !isImageName(name))
        return {};
    if (!isJpegName(name) && size > kWholeFileLimit)
        return {};
    const std::optional<RemoteDevice> device = m_device.value();
    const std::shared_ptr<const RemoteSource> selected = m_source.value();
    if (!device || !dynamic_cast<const AdbSource *>(selected.get()))
        return {};
    const QDateTime time = modified.toDateTime();
    const qint64 modifiedMs = time.isValid() ? time.toMSecsSinceEpoch() : 0;
    return QStringLiteral("image://phonethumb/%1/%2/%3/%4")
        .arg(encodePart(device->id))
        .arg(size)
        .arg(modifiedMs)
        .arg(encodePart(path));
}

void PhoneThumbnails::request(quint64 ticket, const QString &id, int edge, Delivery deliver)
{
    const QStringList parts = id.split(QLatin1Char('/'));
    const std::optional<QString> deviceId = parts.size() == 4 ? decodePart(parts.at(0)) : std::nullopt;
    const std::optional<QString> path = parts.size() == 4 ? decodePart(parts.at(3)) : std::nullopt;
    bool sizeOk = false, timeOk = false;
    const qint64 size = parts.value(1).toLongLong(&sizeOk);
    const qint64 modifiedMs = parts.value(2).toLongLong(&timeOk);
    const std::optional<RemoteDevice> device = m_device.value();
    const std::shared_ptr<const RemoteSource> selected = m_source.value();
    const auto *adb = dynamic_cast<const AdbSource *>(selected.get());
    // The row belongs to a phone that is no longer the one shown.
    if (m_stopped || !deviceId || !path || !sizeOk || !timeOk || !device || device->id != *deviceId || !adb) {
        deliver({});
        return;
    }
    auto request = std::make_shared<Request>();
    request->key = ThumbnailKey { *deviceId, *path, size, modifiedMs, edge };
    request->adb = adb->service();
    request->serial = adb->serial();
    request->deliver = std::move(deliver);
    m_pending.emplace(ticket, request);
    fetch(ticket, request);
}

QCoro::Task<void> PhoneThumbnails::fetch(quint64 ticket, std::shared_ptr<Request> request)
{
    QPointer<PhoneThumbnails> self(this);
    const std::shared_ptr<ThumbnailCache> cache = m_cache;
    const ThumbnailKey key = request->key;
    // Named before the co_await (GCC 12, see core/async/co_await_temporaries.h).
    QCoro::Task<QImage> lookup = onWorker([cache, key] {
        const std::optional<QByteArray> bytes = cache->find(key);
        return bytes ? QImage::fromData(*bytes, "PNG") : QImage();
    });
    ++m_lookups;
    const QImage cached = co_await std::move(lookup);
    if (!self)
        co_return;
    --m_lookups;
    if (!m_pending.contains(ticket))
        co_return;
    if (!cached.isNull()) {
        finish(ticket, cached);
        co_return;
    }
    watchActivity();
    request->queueId = m_queue.add([self, ticket, request, cache] { return read(self, ticket, request, cache); });
}

QCoro::Task<void> PhoneThumbnails::read(QPointer<PhoneThumbnails> self, quint64 ticket,
    std::shared_ptr<Request> request, std::shared_ptr<ThumbnailCache> cache)
{
    if (request->canceller->cancelled())
        co_return;
    const ThumbnailKey key = request->key;
    const bool jpeg = isJpegName(key.path);
    const int edge = key.edge;
    QImage image;
    try {
        const qint64 first = jpeg ? std::min(key.size, kHeadBytes) : key.size;
        QByteArray bytes = co_await request->adb->fileHead(request->serial, key.path, first, request->canceller);
        requireRead(bytes, first, key.path);
        bool whole = bytes.size() >= key.size;
        QCoro::Task<QImage> decoding
            = onWorker([bytes, jpeg, whole, edge] { return thumbnailFrom(bytes, jpeg, whole, edge); });
        image = co_await std::move(decoding);
        if (image.isNull() && !whole && key.size <= kWholeFileLimit) {
            bytes = co_await request->adb->fileHead(request->serial, key.path, key.size, request->canceller);
            requireRead(bytes, key.size, key.path);
            whole = bytes.size() >= key.size;
            QCoro::Task<QImage> again
                = onWorker([bytes, jpeg, whole, edge] { return thumbnailFrom(bytes, jpeg, whole, edge); });
            image = co_await std::move(again);
        }
        if (image.isNull())
            image = noThumbnail();
        QCoro::Task<void> storing = onWorker([cache, key, image] { cache->store(key, pngOf(image)); });
        co_await std::move(storing);
    } catch (const std::exception &error) {
        // Unplugged, cancelled, gone: nothing is kept, the row shows its icon.
        qCDebug(lcAdb).noquote() << "no thumbnail for" << key.path << error.what();
        image = {};
    }
    if (self)
        self->finish(ticket, image);
}

void PhoneThumbnails::finish(quint64 ticket, const QImage &image)
{
    const auto it = m_pending.find(ticket);
    if (it == m_pending.end())
        return;
    const Delivery deliver = std::move(it->second->deliver);
    m_pending.erase(it);
    deliver(image);
}

void PhoneThumbnails::cancel(quint64 ticket)
{
    const auto it = m_pending.find(ticket);
    if (it == m_pending.end())
        return;
    m_queue.remove(it->second->queueId);
    it->second->canceller->cancel();
    finish(ticket, {});
}

void PhoneThumbnails::stop()
{
    m_stopped = true;
    std::vector<quint64> tickets;
    tickets.reserve(m_pending.size());
    for (const auto &[ticket, request] : m_pending)
        tickets.push_back(ticket);
    for (const quint64 ticket : tickets)
        cancel(ticket);
}

void PhoneThumbnails::watchActivity()
{
    if (m_watching)
        return;
    m_watching = true;
    connect(&m_transfers, &state::HolderBase::changed, this, &PhoneThumbnails::updateHold);
    connect(&m_devicePane, &state::HolderBase::changed, this, &PhoneThumbnails::updateHold);
    updateHold();
}

void PhoneThumbnails::updateHold()
{
    // A batch waiting on a conflict question moves no bytes, and its dialog shows the phone's image.
    const bool transferring = m_transfers.isBusy() && !m_transfers.conflictPending();
    const bool listing = m_devicePane.loading();
    m_queue.setHeld(transferring || listing);
}

} // namespace tarnwick
