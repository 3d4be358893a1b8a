// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/VLDivider.h"

#include "ui/components/Palette.h"

#include <QPainter>

namespace {
// Half the widget's one-pixel height. At a device ratio of 2, this is one physical pixel.
constexpr qreal kThickness = 0.5;
} // namespace

VLDivider::VLDivider(QWidget* parent)
    : QWidget(parent)
{
    // A minimum width of zero lets a layout shrink the rule away entirely.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

QSize VLDivider::sizeHint() const
{
    return QSize(1, 1);
}

QSize VLDivider::minimumSizeHint() const
{
    return QSize(0, 1);
}

void VLDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Covers the top half of the widget across its full width.
    p.fillRect(QRectF(0, 0, width(), kThickness), Palette::border());
}
