#include "features/wireless/qr_code_item.h"

#include <QPainter>

namespace tarnwick {

QrCodeItem::QrCodeItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
    setOpaquePainting(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_matrix = text.isEmpty() ? QrMatrix {} : QrMatrix::encode(text);
    emit textChanged();
    update();
}

void QrCodeItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorsChanged();
    update();
}

void QrCodeItem::setBackgroundColor(const QColor &color)
{
    if (color == m_background)
        return;
    m_background = color;
    emit colorsChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    paintQr(*painter, QRectF(0, 0, width(), height()), m_matrix, m_color, m_background);
}

} // namespace tarnwick
