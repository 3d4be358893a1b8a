// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/ThemeStyle.h"

#include "ui/components/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

// Wraps a newly created Fusion style, which QProxyStyle takes ownership of.
ThemeStyle::ThemeStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void ThemeStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    // Every element except the check box indicator goes to Fusion unchanged.
    if (element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    // The partially checked state (NoChange) is drawn exactly like checked, with the same tick.
    const bool checked = option->state & (State_On | State_NoChange);
    // The half-pixel inset puts the 1-wide outline on pixel centres so it stays crisp.
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // Saving and restoring leaves the caller's pen, brush and hints as they were.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor outline = enabled ? Palette::textSecondary() : Palette::textTertiary();
    // When disabled, a checked box loses the accent and shows only a tertiary tick on the surface
    // colour.
    const QColor fill = checked && enabled ? Palette::accent() : Palette::surface();
    painter->setPen(QPen(checked && enabled ? Palette::accent() : outline, 1.0));
    painter->setBrush(fill);
    painter->drawRoundedRect(box, 3.0, 3.0);
    if (checked) {
        QPainterPath tick;
        // The three points of the tick are fractions of the box, so the tick scales with the
        // indicator's size.
        tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
        painter->setPen(QPen(enabled ? Palette::textPrimary() : Palette::textTertiary(), 1.6, Qt::SolidLine,
            Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
    }
    painter->restore();
}
