// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/StatusIndicator.h"

#include "ui/components/Palette.h"

#include <QPainter>

namespace {
// The widget is fixed to this square, and the halo fills it edge to edge with a radius of 12.
constexpr int kSize = 24;
constexpr qreal kDot = 10.0;
constexpr qreal kHaloOpacity = 0.2;
// The running ring: the dot's 2-point outline at 50 %, scaled by 1.6 and drawn at 70 %.
constexpr qreal kRingScale = 1.6;
// With a ring radius of 5 × 1.6 = 8, the 3.2-point pen reaches out to 9.6, still inside the
// 12-point halo.
constexpr qreal kRingWidth = 2.0 * kRingScale;
constexpr qreal kRingOpacity = 0.5 * 0.7;
} // namespace

StatusIndicator::StatusIndicator(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(kSize, kSize);
    // A default QColor differs from any colour passed in, so this first call always gets past the
    // early return and sets the halo and ring.
    setState(Palette::textTertiary(), false);
}

void StatusIndicator::setState(const QColor& color, bool ringed)
{
    // Skips the repaint when nothing changed, since callers may set the same state on every
    // refresh.
    if (color == m_color && ringed == m_ringed)
        return;
    m_color = color;
    // The halo and ring colours are derived once per change rather than on each paint.
    m_halo = Palette::withOpacity(color, kHaloOpacity);
    m_ring = Palette::withOpacity(color, kRingOpacity);
    m_ringed = ringed;
    update();
}

QSize StatusIndicator::sizeHint() const
{
    return QSize(kSize, kSize);
}

QSize StatusIndicator::minimumSizeHint() const
{
    return sizeHint();
}

void StatusIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    p.setPen(Qt::NoPen);
    p.setBrush(m_halo);
    p.drawEllipse(c, kSize / 2.0, kSize / 2.0);
    p.setBrush(m_color);
    p.drawEllipse(c, kDot / 2.0, kDot / 2.0);
    if (m_ringed) {
        const qreal r = kDot / 2.0 * kRingScale;
        p.setPen(QPen(m_ring, kRingWidth));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r, r);
    }
}
