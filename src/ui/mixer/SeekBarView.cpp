// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/SeekBarView.h"

#include "audio/AudioEngine.h"
#include "ui/components/Easing.h"
#include "ui/components/LinearScale.h"
#include "ui/components/Palette.h"
#include "ui/components/SliderKnob.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

namespace {
constexpr int kHeight = 20;
constexpr qreal kTrackHeight = 4.0;
constexpr qreal kKnobIdle = 10.0;
// The knob grows from 10 to 14 px while dragging; the inset is sized for the larger knob.
constexpr qreal kKnobSeeking = 14.0;
// The knob is centred on the end of the fill, so the track leaves room for half of it.
constexpr qreal kInset = kKnobSeeking / 2.0;
constexpr int kKnobAnimationMs = 80;
constexpr qreal kShadowOpacity = 0.3;
constexpr qreal kDisabledOpacity = 0.3;
} // namespace

SeekBarView::SeekBarView(AudioEngine* engine, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_knobDiameter(kKnobIdle)
    , m_knobAnimation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    // Tab focus makes the bar reachable for the arrow keys without taking focus on a click.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Position"));
    m_knobAnimation->setDuration(kKnobAnimationMs);
    m_knobAnimation->setEasingCurve(Easing::easeOut());
    connect(m_knobAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Each animation step stores the diameter and repaints, so the knob grows over 80 ms.
        m_knobDiameter = v.toDouble();
        update();
    });

    connect(m_engine, &AudioEngine::currentTimeChanged, this, &SeekBarView::refresh);
    connect(m_engine, &AudioEngine::totalDurationChanged, this, &SeekBarView::refresh);
    connect(m_engine, &AudioEngine::isLoadedChanged, this, &SeekBarView::refresh);
    refresh();
}

QRectF SeekBarView::trackRect() const
{
    // The track is 4 px tall and centred: top at (20 − 4) / 2 = 8. It is inset 7 px on each side,
    // so a 214 px widget has a 200 px track.
    return QRectF(kInset, (height() - kTrackHeight) / 2.0, std::max(width() - 2 * kInset, 0.0), kTrackHeight);
}

QSize SeekBarView::sizeHint() const
{
    return QSize(200, kHeight);
}

QSize SeekBarView::minimumSizeHint() const
{
    return QSize(static_cast<int>(4 * kInset), kHeight);
}

double SeekBarView::fractionAt(qreal x) const
{
    const QRectF track = trackRect();
    return LinearScale(0.0, 1.0, track.width()).valueAt(x - track.left());
}

void SeekBarView::refresh()
{
    // Enabling follows the engine's load state; an unload reaches changeEvent, which ends any
    // drag.
    setEnabled(m_engine->isLoaded());
    const double total = m_engine->totalDuration();
    double fraction = 0.0;
    // A zero or negative length shows 0. During a drag the drag's value is shown; otherwise the
    // position is clamped to 0…1, so 30 s of 120 s shows 0.25.
    if (total > 0.0)
        fraction = m_seeking ? m_seekValue : std::clamp(m_engine->currentTime() / total, 0.0, 1.0);
    // A repaint happens only when the shown fraction changes.
    if (fraction != m_fraction) {
        m_fraction = fraction;
        update();
    }
}

void SeekBarView::setSeek(bool seeking, double value)
{
    // Repeating the same state returns early, so seekChanged is not emitted for nothing.
    if (seeking == m_seeking && value == m_seekValue)
        return;
    if (seeking != m_seeking) {
        m_knobAnimation->stop();
        const qreal target = seeking ? kKnobSeeking : kKnobIdle;
        // A hidden bar jumps straight to the new size; animating there would do nothing visible.
        if (isVisible()) {
            m_knobAnimation->setStartValue(m_knobDiameter);
            m_knobAnimation->setEndValue(target);
            m_knobAnimation->start();
        } else {
            m_knobDiameter = target;
        }
    }
    m_seeking = seeking;
    m_seekValue = value;
    // refresh takes the drag's value while seeking and the engine's position once the drag ends.
    refresh();
    // The explicit update also covers changes that leave the fraction unchanged but alter the
    // knob.
    update();
    Q_EMIT seekChanged();
}

void SeekBarView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The engine is left alone until the drag ends; playback carries on meanwhile.
    setSeek(true, fractionAt(event->position().x()));
}

void SeekBarView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_seeking) {
        event->ignore();
        return;
    }
    setSeek(true, fractionAt(event->position().x()));
}

void SeekBarView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_seeking) {
        event->ignore();
        return;
    }
    const double fraction = fractionAt(event->position().x());
    // The fraction becomes seconds: 0.5 of a 200 s song seeks to 100 s.
    m_engine->seek(fraction * m_engine->totalDuration());
    // The drag ends after the seek call, so from then on refresh reads the engine's position.
    setSeek(false, 0.0);
}

void SeekBarView::keyPressEvent(QKeyEvent* event)
{
    const double now = m_engine->currentTime();
    switch (event->key()) {
    case Qt::Key_Left:
        // Steps are clamped to the song: Left at 3 s seeks to 0, not −2.
        m_engine->seek(std::max(now - kKeyStepSeconds, 0.0));
        break;
    case Qt::Key_Right:
        m_engine->seek(std::min(now + kKeyStepSeconds, m_engine->totalDuration()));
        break;
    case Qt::Key_Home:
        m_engine->seek(0.0);
        break;
    case Qt::Key_End:
        m_engine->seek(m_engine->totalDuration());
        break;
    default:
        // Other keys go to the base class, so they can reach the parent.
        QWidget::keyPressEvent(event);
    }
}

void SeekBarView::changeEvent(QEvent* event)
{
    // A drag cut short by an unload must not seek later.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && m_seeking)
        setSeek(false, 0.0);
    // Any enabled change repaints, because painting fades the bar while disabled.
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void SeekBarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(kDisabledOpacity);
    const QRectF track = trackRect();
    const qreal radius = kTrackHeight / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::raised());
    p.drawRoundedRect(track, radius, radius);

    // The fill width scales with the track: a fraction of 0.25 on a 200 px track fills 50 px.
    const qreal fillWidth = LinearScale(0.0, 1.0, track.width()).pixelsFor(m_fraction);
    // An empty fill is skipped rather than drawn as a zero-width rounded rectangle.
    if (fillWidth > 0.0) {
        const QRectF fill(track.left(), track.top(), fillWidth, kTrackHeight);
        QLinearGradient gradient(fill.topLeft(), fill.topRight());
        gradient.setColorAt(0.0, Palette::accentTeal());
        gradient.setColorAt(1.0, Palette::accent());
        p.setBrush(gradient);
        p.drawRoundedRect(fill, radius, radius);
    }

    // The knob is centred on the end of the fill; at 0 it sits on the track's left edge, half in
    // the inset.
    const QPointF centre(track.left() + fillWidth, track.center().y());
    // The knob gets an accent colour only while the bar has keyboard focus.
    SliderKnob::paint(p, centre, m_knobDiameter, kShadowOpacity, hasFocus() ? Palette::accent() : QColor());
}
