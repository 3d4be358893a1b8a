// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/VLStepper.h"

#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

namespace {
// The pill's height and the whole widget's height; sizeHint and pillRect both use it.
constexpr int kHeight = 24;
constexpr int kPillWidth = 92;
constexpr int kCaptionGap = 6;
constexpr int kSideWidth = 22; // the "−" and "+" click areas
} // namespace

// The maximum is raised to the minimum if it is lower, the step is at least 1, and the default is
// clamped into the range, so snapping always has a valid starting point.
VLStepper::VLStepper(const QString& caption, int minimum, int maximum, int step, int defaultValue,
    std::function<QString(int)> format, QWidget* parent)
    : QWidget(parent)
    , m_caption(caption)
    , m_minimum(minimum)
    , m_maximum(std::max(minimum, maximum))
    , m_step(std::max(step, 1))
    , m_default(std::clamp(defaultValue, minimum, maximum))
    , m_value(m_default)
    , m_format(std::move(format))
{
    // StrongFocus lets Tab or a click give focus, so the arrow and reset keys reach keyPressEvent
    // and the pill's border turns the accent colour.
    setFocusPolicy(Qt::StrongFocus);
    // Fixed policy: the layout gives the widget exactly its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(caption);
}

void VLStepper::setCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    setAccessibleName(caption);
    // sizeHint depends on the caption's width, so the layout must ask for it again.
    updateGeometry();
    update();
}

QSize VLStepper::sizeHint() const
{
    // For example, a caption 40 wide gives 40 + 6 + 92 = 138 by 24.
    return QSize(captionWidth() + kCaptionGap + kPillWidth, kHeight);
}

QSize VLStepper::minimumSizeHint() const
{
    return sizeHint();
}

int VLStepper::captionWidth() const
{
    return QFontMetrics(Fonts::system(11)).horizontalAdvance(m_caption);
}

QRectF VLStepper::pillRect() const
{
    // The pill sits against the right edge, and the caption takes the space to its left. It is
    // inset by half a pixel so the 1-wide border pen falls on whole pixels.
    return QRectF(width() - kPillWidth + 0.5, 0.5, kPillWidth - 1.0, kHeight - 1.0);
}

int VLStepper::snapped(int value) const
{
    value = std::clamp(value, m_minimum, m_maximum);
    // Example with default 50, step 10: value 64 gives offset 14 and (14 + 5) / 10 = 1, so 60;
    // value 66 gives (16 + 5) / 10 = 2, so 70; value 44 gives (−6 − 5) / 10, which truncates
    // toward zero to −1, so 40.
    const int offset = value - m_default;
    // Round to the nearest step counted from the default, so the default is always reachable.
    const int steps = (offset >= 0 ? offset + m_step / 2 : offset - m_step / 2) / m_step;
    // The second clamp catches a step that overshoots a bound the steps don't land on: range 0–95,
    // default 50, step 10 and value 95 give 50 + 5 × 10 = 100, clamped back to 95.
    return std::clamp(m_default + steps * m_step, m_minimum, m_maximum);
}

void VLStepper::setValue(int value)
{
    value = snapped(value);
    // An unchanged value skips the accessibility update and the repaint.
    if (value == m_value)
        return;
    m_value = value;
    setAccessibleDescription(valueText());
    update();
}

void VLStepper::edit(int value)
{
    value = snapped(value);
    // Snapping first means a step past a bound (+ at the maximum) changes nothing and emits
    // nothing.
    if (value == m_value)
        return;
    setValue(value);
    // Emitted after setValue, so a slot that reads value() sees the new value.
    Q_EMIT valueEdited(m_value);
}

VLStepper::Part VLStepper::partAt(qreal x) const
{
    const QRectF pill = pillRect();
    // The left 22 of the pill is "−", the right 22 is "+" and the middle is the value. Points left
    // of the pill (the caption) give none.
    if (x >= pill.left() && x < pill.left() + kSideWidth)
        return Part::minus;
    if (x >= pill.right() - kSideWidth && x <= pill.right())
        return Part::plus;
    if (x >= pill.left() && x <= pill.right())
        return Part::value;
    return Part::none;
}

void VLStepper::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are ignored, so the press goes on to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A single press on the value part changes nothing; only a double-click resets it.
    const Part part = partAt(event->position().x());
    if (part == Part::minus)
        edit(m_value - m_step);
    else if (part == Part::plus)
        edit(m_value + m_step);
}

void VLStepper::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A quick second click on − or + arrives as a double-click: it is one more step. Only the
    // value itself resets.
    switch (partAt(event->position().x())) {
    case Part::minus:
        edit(m_value - m_step);
        break;
    case Part::plus:
        edit(m_value + m_step);
        break;
    case Part::value:
        edit(m_default);
        break;
    case Part::none:
        break;
    }
}

void VLStepper::wheelEvent(QWheelEvent* event)
{
    // Only the vertical delta counts. Each wheel event is one step, whatever its size, so a
    // horizontal-only scroll is passed on.
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    edit(m_value + (delta > 0 ? m_step : -m_step));
}

void VLStepper::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Minus:
        edit(m_value - m_step);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        edit(m_value + m_step);
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        edit(m_default);
        break;
    default:
        // Unhandled keys go to the base class, so Tab and other keys still reach their usual
        // handling.
        QWidget::keyPressEvent(event);
    }
}

void VLStepper::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled stepper keeps its layout and draws everything at 30 % opacity.
    if (!isEnabled())
        p.setOpacity(0.3);
    p.setFont(Fonts::system(11));
    p.setPen(Palette::textTertiary());
    p.drawText(QRectF(0, 0, captionWidth(), kHeight), Qt::AlignVCenter | Qt::AlignLeft, m_caption);

    const QRectF pill = pillRect();
    const bool changed = m_value != m_default;
    p.setPen(QPen(hasFocus() ? Palette::accent() : Palette::border(), 1.0));
    p.setBrush(Palette::raised());
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    p.setFont(Fonts::system(13, QFont::Medium));
    // "−" dims at the minimum and "+" at the maximum, where that side can't step any further.
    p.setPen(m_value > m_minimum ? Palette::textSecondary() : Palette::textTertiary());
    p.drawText(
        QRectF(pill.left(), pill.top(), kSideWidth, pill.height()), Qt::AlignCenter, QStringLiteral("−"));
    p.setPen(m_value < m_maximum ? Palette::textSecondary() : Palette::textTertiary());
    p.drawText(QRectF(pill.right() - kSideWidth, pill.top(), kSideWidth, pill.height()), Qt::AlignCenter,
        QStringLiteral("+"));
    // A value away from its default stands out in the accent colour.
    p.setFont(Fonts::monospaced(11, QFont::Medium));
    p.setPen(changed ? Palette::accent() : Palette::textPrimary());
    p.drawText(pill.adjusted(kSideWidth, 0, -kSideWidth, 0), Qt::AlignCenter, valueText());
}
