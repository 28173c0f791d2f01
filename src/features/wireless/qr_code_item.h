#pragma once

#include "features/wireless/qr_code.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tarnwick {

// Shows `text` as a QR code, as large as fits, on its own light quiet zone.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(QrCode)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY colorsChanged)
    // Modules per side without the quiet zone; 0 when nothing is shown.
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)
public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);
    int modules() const { return m_matrix.size; }

    void paint(QPainter *painter) override;

signals:
    void textChanged();
    void colorsChanged();

private:
    QString m_text;
    QrMatrix m_matrix;
    QColor m_color = Qt::black;
    QColor m_background = Qt::white;
};

} // namespace tarnwick
