// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/OverviewView.h"

#include "ui/components/LinearScale.h"
#include "ui/components/Palette.h"
#include "ui/mixer/WaveformPainter.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Fixed at 30 px tall; sizeHint and minimumSizeHint report the same height.
constexpr int kHeight = 30;
// Matches the seek bar's track inset, so a column sits above the knob's place for that time.
constexpr qreal kInset = 7.0;
constexpr qreal kDisabledOpacity = 0.3;
} // namespace

OverviewView::OverviewView(QWidget* parent)
    : SongTimelineView(parent)
{
    setFixedHeight(kHeight);
    setAccessibleName(QStringLiteral("Overview"));
    setToolTip(QStringLiteral("Drag to set a loop"));
}

void OverviewView::setStems(std::vector<Stem> stems, double songSeconds)
{
    m_stems = std::move(stems);
    m_songSeconds = songSeconds;
    recomputeColumns();
    update();
}

QSize OverviewView::sizeHint() const
{
    return QSize(200, kHeight);
}

QSize OverviewView::minimumSizeHint() const
{
    // Four insets is 28 px, which leaves a 14 px wave area between the two 7 px margins.
    return QSize(int(4 * kInset), kHeight);
}

QRectF OverviewView::waveArea() const
{
    // The width is clamped at zero, so a widget narrower than both insets gives no columns rather
    // than a negative count.
    return QRectF(kInset, 0, std::max(width() - 2 * kInset, 0.0), height());
}

double OverviewView::fractionAt(qreal x) const
{
    const QRectF area = waveArea();
    // The x is measured from the wave area's left edge, not the widget's; at 214 px wide, x = 107
    // lies 100 px into a 200 px area.
    return LinearScale(0.0, 1.0, area.width()).valueAt(x - area.left());
}

void OverviewView::recomputeColumns()
{
    // One column per whole pixel of the wave area, so each resize needs a new pass.
    const int width = int(waveArea().width());
    // Every column is reset to zero first, so peaks from the previous stem set or width cannot
    // leak into the sum.
    m_columns.assign(std::size_t(std::max(width, 0)), {});
    // The sum of the stems' peaks bounds the mix's peaks; a close enough picture of the mix
    // without a pass over the mixed samples.
    for (const Stem& stem : m_stems) {
        // Stems without an envelope, and muted stems (gain 0 or below), add nothing; with none
        // audible every column stays at zero.
        if (!stem.envelope || stem.gain <= 0.0f)
            continue;
        const auto peaks = WaveformPainter::columns(*stem.envelope, m_songSeconds, width);
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            // Example: two stems peaking at 0.8 and 0.6 with gains 1.0 and 0.5 sum to 0.8 + 0.3 =
            // 1.1 in that column.
            m_columns[i].min += peaks[i].min * stem.gain;
            m_columns[i].max += peaks[i].max * stem.gain;
        }
    }
    // Scaled so the loudest moment fills the height: several stems at full scale would
    // otherwise turn the picture into a solid bar.
    float loudest = 1.0f;
    // Starting at 1.0 means quiet mixes are never enlarged; only a sum beyond full scale is
    // shrunk. With the 1.1 above, every column is divided by 1.1, and a min of −0.4 becomes about
    // −0.36.
    for (const PeakEnvelope::Peak& peak : m_columns)
        loudest = std::max({loudest, peak.max, -peak.min});
    for (PeakEnvelope::Peak& peak : m_columns) {
        peak.min /= loudest;
        peak.max /= loudest;
    }
}

void OverviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The column count depends on the width, so the summed peaks must be rebuilt after the base
    // class has handled the resize.
    recomputeColumns();
}

void OverviewView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press starts out as a possible click; it becomes a loop selection only once the pointer
    // travels kDragThreshold pixels.
    m_pressed = true;
    m_selecting = false;
    m_pressX = m_pointerX = event->position().x();
}

void OverviewView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    m_pointerX = event->position().x();
    // Once crossed, the threshold latches: moving back near the press point still ends as a
    // selection.
    if (std::abs(m_pointerX - m_pressX) >= kDragThreshold)
        m_selecting = true;
    if (m_selecting)
        update();
}

void OverviewView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releases of other buttons, or releases without a press this view accepted, are passed on.
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    m_pointerX = event->position().x();
    // The distance is checked again here, so a release far from the press counts as a drag even
    // when no move event arrived.
    const bool selecting = m_selecting || std::abs(m_pointerX - m_pressX) >= kDragThreshold;
    m_selecting = false;
    update();
    if (selecting) {
        const double a = fractionAt(m_pressX);
        const double b = fractionAt(m_pointerX);
        // A zero-length range emits nothing, so loopSelected never reports start equal to end.
        if (a != b)
            Q_EMIT loopSelected(std::min(a, b), std::max(a, b));
    } else {
        // A click seeks to the fraction under the release point.
        Q_EMIT seekRequested(fractionAt(m_pointerX));
    }
}

void OverviewView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // Disabling mid-gesture drops the press, so the release that follows is ignored and emits
        // neither signal.
        m_pressed = m_selecting = false;
        update();
    }
    QWidget::changeEvent(event);
}

void OverviewView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(kDisabledOpacity);
    const QRectF area = waveArea();
    p.fillRect(area, Palette::withOpacity(Palette::surface(), 0.6));
    // While dragging, the shaded range follows the pointer and is drawn as active, in place of the
    // stored loop.
    if (m_selecting)
        WaveformPainter::paintLoop(p, area, fractionAt(std::min(m_pressX, m_pointerX)),
            fractionAt(std::max(m_pressX, m_pointerX)), true);
    else
        WaveformPainter::paintLoop(p, area, loopStart(), loopEnd(), loopActive());
    // Peaks are drawn 2 px inside the top and bottom of the area; the played fraction marks the
    // brighter part.
    WaveformPainter::paintPeaks(
        p, area.adjusted(0, 2, 0, -2), m_columns, Palette::textSecondary(), playedFraction());
}
