// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/SymbolTextButton.h"

#include "ui/components/Palette.h"
#include "ui/components/SymbolIcons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
// While pressed, everything is painted at this opacity: fill, border, focus ring, symbol and text.
constexpr qreal kPressedOpacity = 0.7;
} // namespace

// With TabFocus, a click does not take keyboard focus, so the focus ring appears only when the
// button is reached with Tab. The Fixed policy keeps the button at its size hint.
SymbolTextButton::SymbolTextButton(const QString& symbol, qreal symbolSize, const QString& text,
    const QFont& font, const QColor& foreground, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_symbolSize(symbolSize)
    , m_font(font)
    , m_foreground(foreground)
{
    setText(text);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Only a repaint is needed, because the symbol's size stays the same and the geometry does not
// change.
void SymbolTextButton::setSymbolName(const QString& name)
{
    if (name == m_symbol)
        return;
    m_symbol = name;
    update();
}

// The text width feeds sizeHint, so the layout is asked to measure again. An unchanged text is
// skipped.
void SymbolTextButton::setLabelText(const QString& text)
{
    if (text == this->text())
        return;
    setText(text);
    updateGeometry();
}

void SymbolTextButton::setForeground(const QColor& color)
{
    m_foreground = color;
    update();
}

void SymbolTextButton::setFill(const QColor& color)
{
    m_fill = color;
    update();
}

void SymbolTextButton::setBorder(const QColor& color, qreal width)
{
    m_border = color;
    m_borderWidth = width;
    update();
}

// Padding and spacing change sizeHint, so they update geometry rather than only repainting.
void SymbolTextButton::setPadding(qreal horizontal, qreal vertical)
{
    m_horizontalPadding = horizontal;
    m_verticalPadding = vertical;
    updateGeometry();
}

void SymbolTextButton::setSpacing(qreal spacing)
{
    m_spacing = spacing;
    updateGeometry();
}

void SymbolTextButton::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

// For a 14-point symbol, spacing 6, text 40.3 wide, font height 17 and padding 8 by 4, the width
// is 14+6+40.3+16 = 76.3, which becomes 77. The height is max(14,17)+8 = 25.
QSize SymbolTextButton::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    const qreal width = m_symbolSize + m_spacing + metrics.horizontalAdvance(text());
    const qreal height = std::max(m_symbolSize, metrics.height());
    return QSize(static_cast<int>(std::ceil(width + 2 * m_horizontalPadding)),
        static_cast<int>(std::ceil(height + 2 * m_verticalPadding)));
}

// Returns the same size as sizeHint, so a layout cannot squeeze the label.
QSize SymbolTextButton::minimumSizeHint() const
{
    return sizeHint();
}

void SymbolTextButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        p.setOpacity(kPressedOpacity);
    const QRectF box = QRectF(rect());
    if (m_fill.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(box, m_radius, m_radius);
    }
    if (m_border.isValid() && m_borderWidth > 0.0) {
        // A pen straddles its path, so insetting by half the width keeps the whole stroke inside
        // the button. A width of 2 is inset by 1 on each edge.
        const qreal inset = m_borderWidth / 2.0;
        p.setPen(QPen(m_border, m_borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
    }
    // The focus ring is drawn over the fill and border, inset by half its 1.5 width. Its corners
    // are rounded by at least 3 even on a square button.
    if (hasFocus()) {
        p.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.8), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(
            box.adjusted(0.75, 0.75, -0.75, -0.75), std::max(m_radius, 3.0), std::max(m_radius, 3.0));
    }

    const QRectF content
        = box.adjusted(m_horizontalPadding, m_verticalPadding, -m_horizontalPadding, -m_verticalPadding);
    const QFontMetricsF metrics(m_font);
    // The symbol, the gap and the text are centred together as one group within the padded
    // content.
    const qreal labelWidth = m_symbolSize + m_spacing + metrics.horizontalAdvance(text());
    const qreal x = content.center().x() - labelWidth / 2.0;
    const qreal cy = content.center().y();
    SymbolIcons::paint(
        p, QRectF(x, cy - m_symbolSize / 2.0, m_symbolSize, m_symbolSize), m_symbol, m_foreground);
    p.setFont(m_font);
    p.setPen(m_foreground);
    const qreal textX = x + m_symbolSize + m_spacing;
    // The text starts after the symbol and the gap, left-aligned and vertically centred on the
    // same line as the symbol.
    p.drawText(QRectF(textX, content.top(), content.right() - textX + 1.0, content.height()),
        Qt::AlignLeft | Qt::AlignVCenter, text());
}
