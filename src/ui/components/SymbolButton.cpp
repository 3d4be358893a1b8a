// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/SymbolButton.h"

#include "ui/components/Palette.h"
#include "ui/components/SymbolIcons.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

namespace {
constexpr qreal kPressedOpacity = 0.6;
constexpr qreal kFeedbackRadius = 5.0;
} // namespace

SymbolButton::SymbolButton(const QString& name, qreal size, const QColor& color, QWidget* parent)
    : QAbstractButton(parent)
    , m_name(name)
    , m_size(size)
    , m_color(color)
{
    // Tab reaches it; a mouse press leaves the keyboard focus (and the space bar) where it was.
    setFocusPolicy(Qt::TabFocus);
    // The default box is the symbol size rounded up plus 4, e.g. 13.5 gives 14 + 4 = 18 square.
    const int side = static_cast<int>(std::ceil(size)) + 4;
    setBoxSize(QSize(side, side));
    refreshColor();
}

void SymbolButton::setSymbolName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void SymbolButton::setColor(const QColor& color)
{
    // Unlike setSymbolName there is no equality check, so the colour is always refreshed and
    // repainted.
    m_color = color;
    refreshColor();
}

void SymbolButton::setDisabledColor(const QColor& color)
{
    // An invalid colour, which is the default, keeps the normal colour while the button is
    // disabled.
    m_disabledColor = color;
    refreshColor();
}

void SymbolButton::setSymbolOpacity(qreal opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

// Replaces the box with the diameter rounded up, e.g. 27.5 gives 28, overriding the size-plus-4
// box; the symbol keeps its own size.
void SymbolButton::setCircle(qreal diameter, const QColor& fill, const QColor& outline, qreal outlineWidth)
{
    m_circleDiameter = diameter;
    m_circleFill = fill;
    m_circleOutline = outline;
    m_circleOutlineWidth = outlineWidth;
    const int side = static_cast<int>(std::ceil(diameter));
    setBoxSize(QSize(side, side));
}

void SymbolButton::setBoxSize(const QSize& box)
{
    m_box = box;
    // A fixed size pins both the minimum and the maximum, so layouts cannot stretch the button.
    setFixedSize(box);
    updateGeometry();
    update();
}

void SymbolButton::setHoverFeedback(bool on)
{
    m_hoverFeedback = on;
    update();
}

void SymbolButton::enterEvent(QEnterEvent* event)
{
    // A repaint is needed only with feedback on, since paintEvent reads underMouse only in that
    // case.
    if (m_hoverFeedback)
        update();
    QAbstractButton::enterEvent(event);
}

void SymbolButton::leaveEvent(QEvent* event)
{
    if (m_hoverFeedback)
        update();
    QAbstractButton::leaveEvent(event);
}

void SymbolButton::refreshColor()
{
    // Falls back to m_color when no disabled colour is set.
    m_shownColor = (!isEnabled() && m_disabledColor.isValid()) ? m_disabledColor : m_color;
    update();
}

void SymbolButton::changeEvent(QEvent* event)
{
    // Keeps the shown colour in step with the enabled state, including changes that come from a
    // parent.
    if (event->type() == QEvent::EnabledChange)
        refreshColor();
    QAbstractButton::changeEvent(event);
}

QSize SymbolButton::sizeHint() const
{
    return m_box;
}

QSize SymbolButton::minimumSizeHint() const
{
    return m_box;
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const QPointF c = box.center();
    QColor symbolColor = m_shownColor;
    // Hover feedback applies only to an enabled button that is pressed or under the pointer;
    // otherwise pressing dims the button instead.
    if (m_hoverFeedback && isEnabled() && (isDown() || underMouse())) {
        // A fill under the pointer, darker while pressed; the symbol turns white so that it
        // keeps its contrast on the fill.
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? Palette::border() : Palette::raised());
        p.drawRoundedRect(box, kFeedbackRadius, kFeedbackRadius);
        symbolColor = Palette::textPrimary();
        // The feedback fill is drawn at full opacity; only the circle and the symbol use
        // m_opacity, and there is no extra dimming because the darker fill already shows the
        // press.
        p.setOpacity(m_opacity);
    } else {
        // Without feedback a press scales the opacity by 0.6, e.g. a symbol opacity of 0.5 becomes
        // 0.3.
        p.setOpacity(m_opacity * (isDown() ? kPressedOpacity : 1.0));
    }
    if (m_circleDiameter > 0.0) {
        const qreal r = m_circleDiameter / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(m_circleFill);
        p.drawEllipse(c, r, r);
        if (m_circleOutlineWidth > 0.0) {
            // The outline's centre line is inset by half its width, so the stroke lies inside the
            // filled circle.
            const qreal inner = r - m_circleOutlineWidth / 2.0;
            p.setPen(QPen(m_circleOutline, m_circleOutlineWidth));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, inner, inner);
        }
    }
    SymbolIcons::paint(
        p, QRectF(c.x() - m_size / 2.0, c.y() - m_size / 2.0, m_size, m_size), m_name, symbolColor);
    // The focus ring ignores the symbol opacity and the press. Circle buttons get a round ring and
    // the others a square with radius-4 corners; the 0.75 inset is half the 1.5 pen, so the ring
    // stays inside the widget.
    if (hasFocus()) {
        p.setOpacity(1.0);
        p.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.8), 1.5));
        p.setBrush(Qt::NoBrush);
        if (m_circleDiameter > 0.0)
            p.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
        else
            p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}
