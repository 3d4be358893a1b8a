// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/SliderKnob.h"

#include "ui/components/Palette.h"

#include <QPainter>
#include <QRadialGradient>

namespace {
constexpr qreal kShadowBlur = 2.0;
constexpr qreal kShadowOffsetY = 1.0;
constexpr qreal kRingWidth = 1.5;
} // namespace

void SliderKnob::paint(
    QPainter& painter, const QPointF& centre, qreal diameter, qreal shadowOpacity, const QColor& ring)
{
    const qreal radius = diameter / 2.0;
    // A soft shadow: the knob's disc, blurred by a radial fade.
    const QPointF shadowCentre = centre + QPointF(0, kShadowOffsetY);
    const qreal shadowRadius = radius + kShadowBlur;
    QRadialGradient shadow(shadowCentre, shadowRadius);
    const QColor dark = Palette::withOpacity(Qt::black, shadowOpacity);
    shadow.setColorAt(0.0, dark);
    // Example: diameter 14 gives radius 7 and shadow radius 9, so the shadow is solid out to 6/9 ≈
    // 0.67 and fades from 6 to 9 points around a centre 1 point below the knob.
    shadow.setColorAt((radius - kShadowBlur / 2.0) / shadowRadius, dark);
    shadow.setColorAt(1.0, Palette::withOpacity(Qt::black, 0.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    // The shadow is drawn first; the knob painted over it leaves only the fade showing around and
    // below it.
    painter.drawEllipse(shadowCentre, shadowRadius, shadowRadius);

    painter.setBrush(Palette::textPrimary());
    // Without a ring the pen stays NoPen from the shadow, so the disc has no outline; a ring is
    // centred on the disc's edge, half inside and half outside.
    if (ring.isValid())
        painter.setPen(QPen(ring, kRingWidth));
    painter.drawEllipse(centre, radius, radius);
}
