// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/LinkButton.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <cmath>

namespace {
// Text opacity while pressed and while disabled; when both hold, the disabled value is used.
constexpr qreal kPressedOpacity = 0.6;
constexpr qreal kDisabledOpacity = 0.4;
// Room below the baseline for the focus underline.
constexpr int kVerticalPadding = 2;
} // namespace

// The widget font is set to match m_font, although sizing and painting use m_font directly.
// StrongFocus lets both Tab and a click give focus.
LinkButton::LinkButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QAbstractButton(parent)
    , m_font(font)
    , m_color(color)
{
    setText(text);
    setAccessibleName(text);
    setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LinkButton::setTitle(const QString& text)
{
    // The same text skips relayout and repaint.
    if (text == this->text())
        return;
    setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void LinkButton::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

// As wide as the text's advance, and as tall as its line height plus kVerticalPadding above and
// below, both rounded up.
QSize LinkButton::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))),
        static_cast<int>(std::ceil(metrics.height())) + 2 * kVerticalPadding);
}

QSize LinkButton::minimumSizeHint() const
{
    return sizeHint();
}

bool LinkButton::event(QEvent* event)
{
    // The window's space-bar shortcut (play and pause) must not take Space from the focused control.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only a plain Space is claimed; Space with a modifier still reaches the window's
        // shortcuts.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QAbstractButton::event(event);
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(kDisabledOpacity);
    else if (isDown())
        p.setOpacity(kPressedOpacity);
    p.setFont(m_font);
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignCenter, text());
    // The line sits 1.5 above the bottom, inside the padding, so a 1-wide pen stays within the
    // widget.
    if (hasFocus()) {
        p.setPen(QPen(m_color, 1.0));
        const qreal y = height() - 1.5;
        p.drawLine(QPointF(0, y), QPointF(width(), y));
    }
}
