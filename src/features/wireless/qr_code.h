#pragma once

// A QR code as a square of modules, and the one way it is drawn, so what the
// screen shows and what tests decode are the same picture.

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace tarnwick {

struct QrMatrix {
    int size = 0; // modules per side; 0 when nothing could be encoded
    QList<bool> dark; // size * size, row by row

    bool isDark(int x, int y) const { return dark.at(y * size + x); }
    bool isEmpty() const { return size == 0; }

    // Byte mode, error correction level M; an empty matrix when the text does not fit.
    static QrMatrix encode(const QString &text);
};

// The four-module quiet zone the standard asks for, on every side.
inline constexpr int kQrQuietZone = 4;

// Draws the code and its quiet zone centred in `area`, each module a whole
// number of device pixels so its edges stay sharp at any size.
void paintQr(QPainter &painter, const QRectF &area, const QrMatrix &matrix, const QColor &dark, const QColor &light);

// The code at `modulePixels` per module, quiet zone included.
QImage renderQr(
    const QrMatrix &matrix, int modulePixels, const QColor &dark = Qt::black, const QColor &light = Qt::white);

} // namespace tarnwick
