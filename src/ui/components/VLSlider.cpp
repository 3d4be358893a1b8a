// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/VLSlider.h"

#include "ui/components/Easing.h"
#include "ui/components/LinearScale.h"
#include "ui/components/Palette.h"
#include "ui/components/SliderKnob.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

namespace {
constexpr int kHeight = 20;
constexpr qreal kTrackHeight = 3.0;
constexpr qreal kFillOpacity = 0.85;
// The knob grows from the idle size to the dragging size while dragged, animated over
// kKnobAnimationMs.
constexpr qreal kKnobIdle = 12.0;
constexpr qreal kKnobDragging = 14.0;
constexpr int kKnobAnimationMs = 80;
constexpr qreal kShadowOpacity = 0.35;
// An arrow key moves a twentieth of the range (a change one hears), with Shift a hundredth.
constexpr double kSmallStep = 0.05;
constexpr double kFineStep = 0.01;
constexpr double kLargeStep = 0.2;
} // namespace

VLSlider::VLSlider(QWidget* parent)
    : QWidget(parent)
    , m_knobDiameter(kKnobIdle)
    , m_knobAnimation(new QVariantAnimation(this))
{
    // StrongFocus accepts focus from both Tab and a click, which enables the arrow keys.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    setFillColor(Palette::accent());
    m_knobAnimation->setDuration(kKnobAnimationMs);
    m_knobAnimation->setEasingCurve(Easing::easeOut());
    connect(m_knobAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_knobDiameter = v.toDouble();
        update();
    });
}

// Stored as given, and valueChanged is emitted for programmatic changes as well as user ones. An
// equal value emits nothing.
void VLSlider::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
    Q_EMIT valueChanged(m_value);
}

// Neither moves nor re-emits the value. The key handling orders the bounds with min and max, so
// the lower bound may exceed the upper.
void VLSlider::setRange(double lower, double upper)
{
    m_lower = lower;
    m_upper = upper;
    update();
}

void VLSlider::setFillColor(const QColor& color)
{
    m_fillColor = color;
    m_fill = Palette::withOpacity(color, kFillOpacity);
    update();
}

// The widget's width minus kKnobOverhang, never below zero. Every mapping between value and x uses
// this width.
int VLSlider::trackWidth() const
{
    return std::max(width() - kKnobOverhang, 0);
}

// The inverse of trackWidth: it fixes the widget width so the track gets exactly `width` pixels.
void VLSlider::setTrackWidth(int width)
{
    setFixedWidth(width + kKnobOverhang);
}

QSize VLSlider::sizeHint() const
{
    return QSize(100 + kKnobOverhang, kHeight);
}

QSize VLSlider::minimumSizeHint() const
{
    // The enlarged knob plus the overhang, so the knob fits even while it is being dragged.
    return QSize(static_cast<int>(kKnobDragging) + kKnobOverhang, kHeight);
}

// Emits valueChanged through setValue, then valueEdited, so listeners can tell user edits from
// programmatic ones. An equal value emits neither signal.
void VLSlider::editValue(double value)
{
    if (value == m_value)
        return;
    setValue(value);
    Q_EMIT valueEdited(m_value);
}

// The animation starts from the diameter currently drawn, so a quick press and release reverses
// smoothly. When the widget is hidden, the size jumps to the target. draggingChanged is emitted
// only on a real change.
void VLSlider::setDragging(bool dragging)
{
    if (dragging == m_dragging)
        return;
    m_dragging = dragging;
    const qreal target = dragging ? kKnobDragging : kKnobIdle;
    m_knobAnimation->stop();
    if (isVisible()) {
        m_knobAnimation->setStartValue(m_knobDiameter);
        m_knobAnimation->setEndValue(target);
        m_knobAnimation->start();
    } else {
        m_knobDiameter = target;
        update();
    }
    Q_EMIT draggingChanged(m_dragging);
}

void VLSlider::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are ignored so that they reach the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setDragging(true);
    // A press jumps the value to the point under the pointer, mapped across the track width.
    editValue(LinearScale(m_lower, m_upper, trackWidth()).valueAt(event->position().x()));
}

void VLSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Moves edit the value only between a left press and its release.
    if (!m_dragging) {
        event->ignore();
        return;
    }
    editValue(LinearScale(m_lower, m_upper, trackWidth()).valueAt(event->position().x()));
}

void VLSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // A release that did not end a drag is passed on to the parent.
    if (event->button() != Qt::LeftButton || !m_dragging) {
        event->ignore();
        return;
    }
    setDragging(false);
}

void VLSlider::keyPressEvent(QKeyEvent* event)
{
    // Steps are fractions of the signed span, so the arrow keys always move toward m_upper or
    // m_lower. On a 0…1 range, an arrow moves 0.05, Shift+arrow 0.01, and Page 0.2.
    const double span = m_upper - m_lower;
    // A value outside the range steps from the nearest bound.
    const double current = std::clamp(m_value, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
    const double step = span * ((event->modifiers() & Qt::ShiftModifier) ? kFineStep : kSmallStep);
    double target;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        target = current - step;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        target = current + step;
        break;
    case Qt::Key_PageDown:
        target = current - span * kLargeStep;
        break;
    case Qt::Key_PageUp:
        target = current + span * kLargeStep;
        break;
    case Qt::Key_Home:
        target = m_lower;
        break;
    case Qt::Key_End:
        target = m_upper;
        break;
    default:
        // Other keys go to QWidget, which passes them on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    // The result is clamped to the range, so Page Up at 0.9 on a 0…1 range gives 1.
    editValue(std::clamp(target, std::min(m_lower, m_upper), std::max(m_lower, m_upper)));
}

void VLSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = trackWidth();
    const qreal cy = height() / 2.0;
    // The pixel offset of the value along the track, which is also the knob's x position.
    const qreal fill = LinearScale(m_lower, m_upper, w).pixelsFor(m_value);
    const qreal radius = kTrackHeight / 2.0;

    p.setPen(Qt::NoPen);
    p.setBrush(Palette::raised());
    p.drawRoundedRect(QRectF(0, cy - radius, w, kTrackHeight), radius, radius);
    // A zero-width fill is skipped, so no rounded stub is drawn at the left end.
    if (fill > 0.0) {
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(0, cy - radius, fill, kTrackHeight), radius, radius);
    }

    // At the low end the knob stops flush with the track's left edge rather than overhang it.
    const QPointF knobCentre(std::max(fill, m_knobDiameter / 2.0), cy);
    // The knob receives the fill colour as its focus colour while focused, and an invalid colour
    // otherwise.
    SliderKnob::paint(p, knobCentre, m_knobDiameter, kShadowOpacity, hasFocus() ? m_fillColor : QColor());
}
