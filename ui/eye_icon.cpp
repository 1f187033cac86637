/*
 * Draws the eye in 16 x 16 units and scales the painter to fill each of three pixmap sizes.
 */
#include "ui/eye_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tavelin {

QIcon eye_icon(bool crossed, bool focused, const QColor& ink) {
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // At size 48 the factor is 3, so the 1.3 wide pen draws 3.9 pixels.
        p.scale(size / 16.0, size / 16.0);
        p.setPen(QPen(ink, 1.3));
        QPainterPath outline;
        outline.moveTo(1.5, 8);
        outline.quadTo(8, 1, 14.5, 8);
        outline.quadTo(8, 15, 1.5, 8);
        p.drawPath(outline);
        p.setBrush(ink);
        p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
        if (crossed) p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
        if (focused) {
            // The brush still holds `ink` from the pupil and would fill the frame, covering the
            // eye.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(0x00, 0x96, 0xcf), 1.2));
            p.drawRoundedRect(QRectF(0.6, 0.6, 14.8, 14.8), 2.5, 2.5);
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace tavelin
