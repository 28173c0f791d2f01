#pragma once

#include <QIODevice>
#include <QImage>
#include <QQuickAsyncImageProvider>

namespace tarnwick {

// Small square previews of computer image files with rounded corners,
// decoded at reduced size on a worker so a folder of photos never blocks
// the window. A null image when the file cannot be decoded.
QImage makeThumbnail(const QString &path, int edge);
// The same from image bytes already read (a file pulled from a phone).
QImage makeThumbnail(QIODevice *device, int edge);
// An image already decoded, cut to the centre square and rounded.
QImage roundedThumbnail(QImage image, int edge);

// "image://thumbnail/<percent-encoded path>"; QML's pixmap cache keeps the
// results. A file that cannot be decoded gives a 1x1 transparent image.
class ThumbnailProvider : public QQuickAsyncImageProvider {
public:
    static constexpr int defaultEdge = 64;
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};

} // namespace tarnwick
