// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/WaveformView.h"

#include "ui/components/Fonts.h"
#include "ui/components/LinearScale.h"
#include "ui/components/Palette.h"
#include "ui/mixer/WaveformPainter.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kHeight = 32;
// Below this a stem counts as silent and is drawn as it is.
constexpr double kSilence = 1e-4;
// At most 36 dB of magnification: noise of a nearly silent stem stays small.
constexpr double kMaximumGain = 64.0;
// A stem within 3 dB of full scale is drawn as it is.
constexpr int kLeastRaise = 3;
} // namespace

WaveformView::WaveformView(const QColor& color, QWidget* parent)
    : SongTimelineView(parent)
    , m_color(color)
{
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Waveform"));
}

void WaveformView::setEnvelope(PeakEnvelopePtr envelope, double songSeconds)
{
    m_envelope = std::move(envelope);
    m_songSeconds = songSeconds;
    recomputeColumns();
    update();
}

QSize WaveformView::sizeHint() const
{
    return QSize(240, kHeight);
}

QSize WaveformView::minimumSizeHint() const
{
    return QSize(40, kHeight);
}

double WaveformView::fractionAt(qreal x) const
{
    return LinearScale(0.0, 1.0, width()).valueAt(x);
}

void WaveformView::recomputeColumns()
{
    m_columns.clear();
    m_scaleText.clear();
    if (!m_envelope)
        return;
    m_columns = WaveformPainter::columns(*m_envelope, m_songSeconds, width());
    // Each row is drawn to its own peak, so a quiet stem is as readable as a loud one; the
    // corner says by how much it was raised.
    const PeakEnvelope::Peak whole = m_envelope->peak(0, m_envelope->frameCount());
    const double peak = std::max(std::abs(double(whole.min)), std::abs(double(whole.max)));
    if (peak <= kSilence)
        return;
    const double gain = std::min(1.0 / peak, kMaximumGain);
    const int decibels = int(std::lround(20.0 * std::log10(gain)));
    if (decibels < kLeastRaise)
        return;
    for (PeakEnvelope::Peak& column : m_columns) {
        column.min = float(std::max(double(column.min) * gain, -1.0));
        column.max = float(std::min(double(column.max) * gain, 1.0));
    }
    m_scaleText = QStringLiteral("+%1 dB").arg(decibels);
}

void WaveformView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    recomputeColumns();
}

void WaveformView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_envelope) {
        event->ignore();
        return;
    }
    m_dragging = true;
    m_dragFraction = fractionAt(event->position().x());
    update();
}

void WaveformView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    m_dragFraction = fractionAt(event->position().x());
    update();
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging) {
        event->ignore();
        return;
    }
    m_dragging = false;
    update();
    Q_EMIT seekRequested(fractionAt(event->position().x()));
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF area = rect();
    WaveformPainter::paintLoop(p, area, loopStart(), loopEnd(), loopActive());
    WaveformPainter::paintPeaks(p, area.adjusted(0, 2, 0, -2), m_columns, m_color, playedFraction());
    if (!m_scaleText.isEmpty()) {
        p.setFont(Fonts::monospaced(8));
        p.setPen(Palette::textTertiary());
        p.drawText(area.adjusted(0, 0, -2, 0), Qt::AlignTop | Qt::AlignRight, m_scaleText);
    }
    if (m_dragging) {
        const qreal x = m_dragFraction * width();
        p.fillRect(QRectF(x - 0.75, 0, 1.5, height()), Palette::textPrimary());
    }
}
