// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/ClampedLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace {
// Wide enough for any single line; the preferred width is the text's own.
constexpr qreal kUnbounded = 1e6;
} // namespace

ClampedLabel::ClampedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(font)
    , m_color(color)
{
    setAccessibleName(text);
    // A fixed vertical policy keeps the height at what sizeHint gives for the current line count.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    relayout();
}

void ClampedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    relayout();
    updateGeometry();
}

void ClampedLabel::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void ClampedLabel::setFont(const QFont& font)
{
    m_font = font;
    relayout();
}

void ClampedLabel::setMaxLines(int lines)
{
    // Counts below 1 become 1, so at least one line is always shown.
    m_maxLines = std::max(lines, 1);
    relayout();
}

void ClampedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QStringList ClampedLabel::linesFor(qreal width) const
{
    if (m_text.isEmpty())
        return {};
    QString text = m_text;
    // Line feeds become line separators so QTextLayout breaks lines inside one paragraph instead
    // of needing several.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, m_font);
    QTextOption option;
    // A word longer than the width is broken anywhere rather than running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(line);
    }
    layout.endLayout();

    const auto lineText = [&text](const QTextLine& line) {
        QString s = text.mid(line.textStart(), line.textLength());
        // Trailing separators and spaces are chopped so they are neither drawn nor counted in a
        // line's width.
        while (s.endsWith(QChar::LineSeparator) || s.endsWith(QLatin1Char(' ')))
            s.chop(1);
        return s;
    };
    QStringList result;
    // The first maxLines − 1 lines are copied unchanged; the last shown line is decided below.
    for (int i = 0; i < lines.size() && i < m_maxLines - 1; ++i)
        result.append(lineText(lines[i]));
    // The text fits: with exactly maxLines lines the last is added whole; with fewer, the loop
    // above already took them all.
    if (lines.size() <= m_maxLines) {
        if (lines.size() == m_maxLines)
            result.append(lineText(lines.last()));
        return result;
    }
    // The last shown line ends in "…": the rest of its paragraph if it fits, else cut to fit.
    const QTextLine& last = lines[m_maxLines - 1];
    QString tail = text.mid(last.textStart());
    const qsizetype breakAt = tail.indexOf(QChar::LineSeparator);
    if (breakAt >= 0)
        tail.truncate(breakAt);
    // With one line, "Intro\nVerse" gives the tail "Intro" plus "…", "Intro…", cut further only if
    // wider than the width.
    result.append(QFontMetricsF(m_font).elidedText(tail + QChar(0x2026), Qt::ElideRight, width));
    return result;
}

void ClampedLabel::relayout()
{
    // Before the first resize the width is 0, so the text is laid out on an unbounded width
    // instead, giving a line count for the first sizeHint.
    const QStringList lines = linesFor(width() > 0 ? width() : kUnbounded);
    if (lines.size() != m_lines.size())
        updateGeometry();
    m_lines = lines;
    update();
}

void ClampedLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    qreal width = 0;
    // Measured on the unbounded width, lines break only at line feeds, so the preferred width is
    // the widest such line; the height uses the current line count, at least one line.
    for (const QString& line : linesFor(kUnbounded))
        width = std::max(width, metrics.horizontalAdvance(line));
    const int lines = std::max<int>(1, static_cast<int>(m_lines.size()));
    return QSize(
        static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(lines * metrics.lineSpacing())));
}

void ClampedLabel::setElidable(bool elidable)
{
    m_elidable = elidable;
    updateGeometry();
}

QSize ClampedLabel::minimumSizeHint() const
{
    // An elidable label may shrink to zero width, while its height stays what sizeHint asks.
    return m_elidable ? QSize(0, sizeHint().height()) : sizeHint();
}

void ClampedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(m_color);
    const QFontMetricsF metrics(m_font);
    const qreal total = m_lines.size() * metrics.lineSpacing();
    // The block of lines is centred vertically in the widget, each line in a rectangle one line
    // spacing high.
    qreal y = (height() - total) / 2.0;
    for (const QString& line : m_lines) {
        p.drawText(QRectF(0, y, width(), metrics.lineSpacing()),
            (m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}
