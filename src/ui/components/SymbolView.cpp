// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/SymbolView.h"

#include "ui/components/SymbolIcons.h"

#include <QPainter>
#include <cmath>

// The default box is the symbol size rounded up. For example, 13.5 gives a box of 14 by 14.
SymbolView::SymbolView(const QString& name, qreal size, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size)
    , m_color(color)
{
    const int side = static_cast<int>(std::ceil(size));
    setBoxSize(QSize(side, side));
}

// Only a change of name triggers a repaint.
void SymbolView::setSymbolName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void SymbolView::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

// setFixedSize pins the widget to the box, and both size hints report that same box.
void SymbolView::setBoxSize(const QSize& box)
{
    m_box = box;
    setFixedSize(box);
    updateGeometry();
}

QSize SymbolView::sizeHint() const
{
    return m_box;
}

QSize SymbolView::minimumSizeHint() const
{
    return m_box;
}

// The symbol keeps its own size and is centred in the box. A box smaller than the symbol cuts it
// off at the widget's edges.
void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPointF c = QRectF(rect()).center();
    SymbolIcons::paint(
        p, QRectF(c.x() - m_size / 2.0, c.y() - m_size / 2.0, m_size, m_size), m_name, m_color);
}
