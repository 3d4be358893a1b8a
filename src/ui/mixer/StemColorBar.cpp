// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/StemColorBar.h"

#include <QPainter>

namespace {
// The constructor fixes the size, so both size hints report the same 3 × 36.
constexpr int kWidth = 3;
constexpr int kHeight = 36;
constexpr qreal kRadius = 2.0;
} // namespace

StemColorBar::StemColorBar(const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(kWidth, kHeight);
}

QSize StemColorBar::sizeHint() const
{
    return QSize(kWidth, kHeight);
}

QSize StemColorBar::minimumSizeHint() const
{
    return sizeHint();
}

void StemColorBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    // The rounded rectangle covers the whole widget in the colour given at construction.
    p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}
