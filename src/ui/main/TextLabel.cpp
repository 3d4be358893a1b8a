// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/TextLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

// setFont keeps QWidget's own font in step with m_font. The shown text is computed now, before any
// resize has happened.
TextLabel::TextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(font)
    , m_color(color)
{
    setFont(font);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refreshShownText();
}

void TextLabel::setText(const QString& text)
{
    // An identical text costs nothing. Otherwise both the elided text and the size hint change, so
    // both are recomputed.
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    refreshShownText();
    updateGeometry();
}

void TextLabel::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void TextLabel::setLetterSpacing(qreal spacing)
{
    // Letter spacing changes every glyph advance, so the elided text and the size hint are
    // recomputed.
    m_font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    setFont(m_font);
    refreshShownText();
    updateGeometry();
}

QSize TextLabel::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))),
        static_cast<int>(std::ceil(metrics.height())));
}

// The minimum width is the smaller of the full text's advance and three ellipsis widths. A text
// narrower than three ellipses keeps its full width.
QSize TextLabel::minimumSizeHint() const
{
    // Long names give way to the rest of the row; they are elided instead.
    const QFontMetricsF metrics(m_font);
    const QString ellipsis(QChar(0x2026));
    return QSize(static_cast<int>(std::ceil(
                     std::min(metrics.horizontalAdvance(m_text), metrics.horizontalAdvance(ellipsis) * 3))),
        static_cast<int>(std::ceil(metrics.height())));
}

void TextLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshShownText();
}

void TextLabel::refreshShownText()
{
    const QFontMetricsF metrics(m_font);
    // Before the widget has a width, the full text advance is used, so nothing is elided. The
    // extra 0.5 gives fractional advances a little room before elision starts.
    const qreal available = width() > 0 ? width() : metrics.horizontalAdvance(m_text);
    m_shownText = metrics.elidedText(m_text, Qt::ElideRight, available + 0.5);
    update();
}

void TextLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_shownText);
}
