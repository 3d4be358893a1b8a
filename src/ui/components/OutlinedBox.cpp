// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/OutlinedBox.h"

#include <QBrush>
#include <QPainter>
#include <QPen>
#include <QRectF>

void OutlinedBox::paint(
    QPainter& painter, const QRectF& box, qreal radius, const QBrush& fill, const QPen& outline)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    // A 1-point pen gives an inset of 0.5 on each side and shrinks the radius by the same amount,
    // e.g. 5 becomes 4.5, so the stroke's outer edge follows the fill's rounded edge.
    const qreal inset = outline.widthF() / 2.0;
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
}
