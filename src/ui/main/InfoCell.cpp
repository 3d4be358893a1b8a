// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/InfoCell.h"

#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
// Padding above and below, the gap between label and value, and the label's extra letter spacing,
// all in pixels.
constexpr qreal kVerticalPadding = 8.0;
constexpr qreal kSpacing = 2.0;
constexpr qreal kLabelLetterSpacing = 1.0;
} // namespace

// The accessible name joins label and value with a space, for example "SR 44.1 kHz", so both are
// read out together.
InfoCell::InfoCell(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
    , m_value(value)
    , m_labelFont(Fonts::system(9, QFont::DemiBold))
    , m_valueFont(Fonts::system(11, QFont::Medium))
{
    m_labelFont.setLetterSpacing(QFont::AbsoluteSpacing, kLabelLetterSpacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label + QLatin1Char(' ') + value);
}

void InfoCell::setValue(const QString& value)
{
    // An unchanged value skips relayout and repaint.
    if (value == m_value)
        return;
    m_value = value;
    setAccessibleName(m_label + QLatin1Char(' ') + value);
    // The width hint depends on the value's text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

// The width is the wider of the two texts. The height is both line heights plus the gap and the
// padding on both sides. Both are rounded up so the text is not clipped.
QSize InfoCell::sizeHint() const
{
    const QFontMetricsF label(m_labelFont);
    const QFontMetricsF value(m_valueFont);
    const qreal width = std::max(label.horizontalAdvance(m_label), value.horizontalAdvance(m_value));
    const qreal height = 2 * kVerticalPadding + label.height() + kSpacing + value.height();
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

QSize InfoCell::minimumSizeHint() const
{
    // The cell is never squeezed below its text.
    return sizeHint();
}

void InfoCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFontMetricsF label(m_labelFont);
    const QFontMetricsF value(m_valueFont);
    const qreal contentHeight = label.height() + kSpacing + value.height();
    // Centres the label-and-value block in whatever height the cell has, so any extra height is
    // split evenly above and below.
    const qreal top = (height() - contentHeight) / 2.0;
    p.setFont(m_labelFont);
    p.setPen(Palette::textTertiary());
    p.drawText(QRectF(0, top, width(), label.height()), Qt::AlignCenter, m_label);
    p.setFont(m_valueFont);
    p.setPen(Palette::textSecondary());
    p.drawText(QRectF(0, top + label.height() + kSpacing, width(), value.height()), Qt::AlignCenter, m_value);
}
