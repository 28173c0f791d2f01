#include "features/browser/thumbnails/thumbnail_provider.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRunnable>
#include <QThreadPool>
#include <QUrl>

namespace tarnwick {

namespace {

QImage readThumbnail(QImageReader &reader, int edge)
{
    if (edge <= 0)
        return {};
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty()) {
        // Scale so the shorter side fills the square, then keep its centre;
        // formats that can decode at reduced size (JPEG) do so here.
        const QSize scaled = full.scaled(edge, edge, Qt::KeepAspectRatioByExpanding);
        reader.setScaledSize(scaled);
        reader.setScaledClipRect(QRect((scaled.width() - edge) / 2, (scaled.height() - edge) / 2,
            std::min(edge, scaled.width()), std::min(edge, scaled.height())));
    }
    return roundedThumbnail(reader.read(), edge);
}

} // namespace

QImage makeThumbnail(const QString &path, int edge)
{
    QImageReader reader(path);
    return readThumbnail(reader, edge);
}

QImage makeThumbnail(QIODevice *device, int edge)
{
    QImageReader reader(device);
    return readThumbnail(reader, edge);
}

QImage roundedThumbnail(QImage image, int edge)
{
    if (image.isNull() || edge <= 0)
        return {};
    if (image.width() != edge || image.height() != edge)
        image = image.scaled(edge, edge, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);

    QImage out(edge, edge, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    const qreal radius = edge / 8.0;
    rounded.addRoundedRect(QRectF(0, 0, edge, edge), radius, radius);
    painter.setClipPath(rounded);
    painter.drawImage(QPoint((edge - image.width()) / 2, (edge - image.height()) / 2), image);
    painter.end();
    return out;
}

namespace {

class ThumbnailResponse : public QQuickImageResponse, public QRunnable {
public:
    ThumbnailResponse(QString path, int edge)
        : m_path(std::move(path))
        , m_edge(edge)
    {
        setAutoDelete(false);
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return {}; }

    void run() override
    {
        m_image = makeThumbnail(m_path, m_edge);
        // Undecodable files are common (HEIC without a codec, damaged
        // downloads): answer with a 1x1 transparent image so the view shows
        // its generic icon without a warning per file.
        if (m_image.isNull()) {
            m_image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            m_image.fill(Qt::transparent);
        }
        emit finished();
    }

private:
    QString m_path;
    int m_edge;
    QImage m_image;
};

} // namespace

QQuickImageResponse *ThumbnailProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    const int edge = requestedSize.isValid() && !requestedSize.isEmpty()
        ? std::max(requestedSize.width(), requestedSize.height())
        : defaultEdge;
    auto *response = new ThumbnailResponse(QUrl::fromPercentEncoding(id.toUtf8()), edge);
    QThreadPool::globalInstance()->start(response);
    return response;
}

} // namespace tarnwick
