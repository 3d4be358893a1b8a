// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/VLProgressBar.h"

#include "ui/components/Easing.h"
#include "ui/components/Palette.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kHeight = 4;
constexpr int kFillAnimationMs = 300;
constexpr int kSweepMs = 1100;
constexpr qreal kSegmentShare = 0.38;
constexpr qreal kSegmentOpacity = 0.8;

// NaN would pass through std::clamp unchanged, so it is mapped to an empty bar first. Infinities
// clamp to 0 or 1.
double clampedFraction(double progress)
{
    if (std::isnan(progress))
        return 0.0;
    return std::clamp(progress, 0.0, 1.0);
}
} // namespace

// Both animations are children of the bar and are destroyed with it.
VLProgressBar::VLProgressBar(QWidget* parent)
    : QWidget(parent)
    , m_fillAnimation(new QVariantAnimation(this))
    , m_sweepAnimation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    setColor(Palette::accent());

    m_fillAnimation->setDuration(kFillAnimationMs);
    m_fillAnimation->setEasingCurve(QEasingCurve::Linear);
    // The fill animation only changes the fraction that is drawn. m_progress keeps the value that
    // was asked for.
    connect(m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shownFraction = v.toDouble();
        update();
    });

    // One loop is a sweep there and back; each half follows the ease-in-out curve.
    m_sweepAnimation->setStartValue(0.0);
    // Values run from 0 to 2 over two sweep durations, looping until updateSweep stops them.
    m_sweepAnimation->setEndValue(2.0);
    m_sweepAnimation->setDuration(2 * kSweepMs);
    m_sweepAnimation->setLoopCount(-1);
    connect(m_sweepAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        static const QEasingCurve curve = Easing::easeInOut();
        const double t = v.toDouble();
        // Folding t back past 1 turns each loop into a there-and-back. For example, t = 1.5 maps
        // to 0.5, which is halfway along the return trip before easing.
        m_phase = curve.valueForProgress(t <= 1.0 ? t : 2.0 - t);
        update();
    });
}

// The raw value is stored unclamped, and the clamped fraction becomes the target. A new animation
// starts from the fraction currently drawn, so rapid updates move smoothly from wherever the fill
// stands. When the bar is hidden, indeterminate or already there, the fill jumps to the target
// instead.
void VLProgressBar::setProgress(double progress)
{
    m_progress = progress;
    const double target = clampedFraction(progress);
    m_fillAnimation->stop();
    if (isVisible() && !m_indeterminate && target != m_shownFraction) {
        m_fillAnimation->setStartValue(m_shownFraction);
        m_fillAnimation->setEndValue(target);
        m_fillAnimation->start();
    } else {
        m_shownFraction = target;
        update();
    }
}

// Switching either way calls updateSweep, which starts or stops the segment depending on
// visibility.
void VLProgressBar::setIndeterminate(bool indeterminate)
{
    if (indeterminate == m_indeterminate)
        return;
    m_indeterminate = indeterminate;
    if (!indeterminate) {
        // The fill appears at once at the current progress, without growing from where it was.
        m_fillAnimation->stop();
        m_shownFraction = clampedFraction(m_progress);
    }
    updateSweep();
}

void VLProgressBar::setColor(const QColor& color)
{
    m_color = color;
    m_segmentColor = Palette::withOpacity(color, kSegmentOpacity);
    update();
}

bool VLProgressBar::isSweeping() const
{
    return m_sweepAnimation->state() == QAbstractAnimation::Running;
}

void VLProgressBar::updateSweep()
{
    // The sweep runs only while the bar is indeterminate and visible. A restarted sweep begins at
    // phase 0, the left end.
    const bool shouldSweep = m_indeterminate && isVisible();
    if (shouldSweep && !isSweeping()) {
        m_phase = 0.0;
        m_sweepAnimation->start();
    } else if (!shouldSweep && isSweeping()) {
        m_sweepAnimation->stop();
    }
    // Leaving indeterminate mode resets the phase, so phase() reads 0 afterwards.
    if (!m_indeterminate)
        m_phase = 0.0;
    update();
}

// Becoming visible restarts a pending sweep; hiding stops it.
void VLProgressBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateSweep();
}

void VLProgressBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateSweep();
}

QSize VLProgressBar::sizeHint() const
{
    return QSize(120, kHeight);
}

QSize VLProgressBar::minimumSizeHint() const
{
    return QSize(kHeight, kHeight);
}

void VLProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    // A radius of half the height makes both ends fully round.
    const qreal radius = h / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::raised());
    p.drawRoundedRect(QRectF(0, 0, w, h), radius, radius);
    if (m_indeterminate) {
        // For a width of 200, the segment is 76 wide and can travel 124. At phase 0.5 it starts at
        // x = 62. If the bar is narrower than the segment, the travel is zero.
        const qreal segment = kSegmentShare * w;
        const qreal x = m_phase * std::max(w - segment, 0.0);
        p.setBrush(m_segmentColor);
        p.drawRoundedRect(QRectF(x, 0, segment, h), radius, radius);
    } else if (m_shownFraction > 0.0) {
        p.setBrush(m_color);
        // The fill covers the shown fraction of the width, for example 0.25 of 200 is 50.
        p.drawRoundedRect(QRectF(0, 0, w * m_shownFraction, h), radius, radius);
    }
}
