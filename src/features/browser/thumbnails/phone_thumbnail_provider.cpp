#include "features/browser/thumbnails/phone_thumbnail_provider.h"

#include "features/browser/thumbnails/phone_thumbnails.h"

#include <QMetaObject>

namespace tarnwick {

namespace {

// Lives until it has emitted finished(), which happens exactly once: the
// interface thread delivers the image, also after a cancel.
class PhoneThumbnailResponse : public QQuickImageResponse {
public:
    PhoneThumbnailResponse(QPointer<PhoneThumbnails> thumbnails, quint64 ticket)
        : m_thumbnails(std::move(thumbnails))
        , m_ticket(ticket)
    {
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    void deliver(QImage image)
    {
        if (image.isNull()) {
            image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        }
        m_image = std::move(image);
        emit finished();
    }

    void cancel() override
    {
        const quint64 ticket = m_ticket;
        QPointer<PhoneThumbnails> thumbnails = m_thumbnails;
        if (thumbnails)
            QMetaObject::invokeMethod(
                thumbnails,
                [thumbnails, ticket] {
                    if (thumbnails)
                        thumbnails->cancel(ticket);
                },
                Qt::QueuedConnection);
    }

private:
    QPointer<PhoneThumbnails> m_thumbnails;
    quint64 m_ticket;
    QImage m_image;
};

} // namespace

PhoneThumbnailProvider::PhoneThumbnailProvider(PhoneThumbnails *thumbnails)
    : m_thumbnails(thumbnails)
{
}

QQuickImageResponse *PhoneThumbnailProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    const int edge = requestedSize.isValid() && !requestedSize.isEmpty()
        ? std::max(requestedSize.width(), requestedSize.height())
        : defaultEdge;
    const quint64 ticket = ++m_next;
    auto *response = new PhoneThumbnailResponse(m_thumbnails, ticket);
    QPointer<PhoneThumbnails> thumbnails = m_thumbnails;
    if (!thumbnails) {
        QMetaObject::invokeMethod(
            response, [response] { response->deliver({}); }, Qt::QueuedConnection);
        return response;
    }
    QMetaObject::invokeMethod(
        thumbnails,
        [thumbnails, ticket, id, edge, response] {
            if (!thumbnails) {
                response->deliver({});
                return;
            }
            thumbnails->request(ticket, id, edge, [response](QImage image) { response->deliver(std::move(image)); });
        },
        Qt::QueuedConnection);
    return response;
}

} // namespace tarnwick
