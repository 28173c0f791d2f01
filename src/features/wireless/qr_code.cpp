#include "features/wireless/qr_code.h"

#include <QPainter>
#include <cmath>
#include <memory>
#include <qrencode.h>

namespace tarnwick {

QrMatrix QrMatrix::encode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    QrMatrix matrix;
    if (!code)
        return matrix;
    matrix.size = code->width;
    matrix.dark.resize(qsizetype(code->width) * code->width);
    for (qsizetype i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0; // the lowest bit is the module's colour
    return matrix;
}

void paintQr(QPainter &painter, const QRectF &area, const QrMatrix &matrix, const QColor &dark, const QColor &light)
{
    if (matrix.isEmpty())
        return;
    const int modules = matrix.size + 2 * kQrQuietZone;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Whole device pixels per module; at least one, even in a tiny area.
    const qreal side = std::min(area.width(), area.height()) * ratio;
    const qreal module = std::max<qreal>(1.0, std::floor(side / modules)) / ratio;
    const qreal extent = module * modules;
    const QPointF origin(std::round((area.x() + (area.width() - extent) / 2) * ratio) / ratio,
        std::round((area.y() + (area.height() - extent) / 2) * ratio) / ratio);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(origin, QSizeF(extent, extent)), light);
    for (int y = 0; y < matrix.size; ++y) {
        // Runs of dark modules in a row become one rectangle.
        int x = 0;
        while (x < matrix.size) {
            if (!matrix.isDark(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < matrix.size && matrix.isDark(x, y))
                ++x;
            painter.fillRect(QRectF(origin.x() + (start + kQrQuietZone) * module,
                                 origin.y() + (y + kQrQuietZone) * module, (x - start) * module, module),
                dark);
        }
    }
    painter.restore();
}

QImage renderQr(const QrMatrix &matrix, int modulePixels, const QColor &dark, const QColor &light)
{
    const int side = (matrix.size + 2 * kQrQuietZone) * modulePixels;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(light);
    QPainter painter(&image);
    paintQr(painter, QRectF(0, 0, side, side), matrix, dark, light);
    return image;
}

} // namespace tarnwick
