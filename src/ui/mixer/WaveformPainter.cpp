// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/WaveformPainter.h"

#include "ui/components/Palette.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace WaveformPainter {

namespace {
// Multiplies the colour's own alpha for columns right of the played point: an opaque colour draws
// them at 0.4, one already at 0.5 at 0.2.
constexpr qreal kUnplayedOpacity = 0.4;
} // namespace

std::vector<PeakEnvelope::Peak> columns(const PeakEnvelope& envelope, double songSeconds, int width)
{
    // One peak per pixel column; a negative width gives an empty vector, which paintPeaks then
    // draws as nothing.
    std::vector<PeakEnvelope::Peak> peaks(std::size_t(std::max(width, 0)));
    // In the stem's own frames: a stem at another rate than the song still lines up in time.
    const std::int64_t songFrames = envelope.sampleRate() > 0.0
        ? std::int64_t(std::llround(songSeconds * envelope.sampleRate()))
        : envelope.frameCount();
    // The span is the longer of song and stem, counted in the stem's frames. A 44.1 kHz stem with
    // songSeconds 10 spans 441000 frames; at width 441 each column covers 1000 frames, so a stem
    // of 220500 frames lands in the first 220 or so columns. With no sample rate the stem's own
    // length is used.
    envelope.columns(0, std::max(songFrames, envelope.frameCount()), peaks);
    return peaks;
}

void paintPeaks(QPainter& painter, const QRectF& area, std::span<const PeakEnvelope::Peak> peaks,
    const QColor& color, double playedFraction)
{
    if (peaks.empty() || area.width() <= 0)
        return;
    const qreal columnWidth = area.width() / qreal(peaks.size());
    const qreal middle = area.center().y();
    const qreal half = area.height() / 2.0;
    // A column is bright when its left edge lies before this x: area from 0, width 200, fraction
    // 0.25 gives 50, so columns starting below 50 are bright.
    const qreal playedX = area.left() + std::clamp(playedFraction, 0.0, 1.0) * area.width();
    const QColor rest = Palette::withOpacity(color, color.alphaF() * kUnplayedOpacity);
    painter.save();
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const qreal x = area.left() + qreal(i) * columnWidth;
        // Peaks are scaled by half the height around the middle, and y grows downwards, so max is
        // subtracted: half 14 and max 0.5 put the top 7 px above the middle.
        const qreal top = middle - qreal(peaks[i].max) * half;
        const qreal bottom = middle - qreal(peaks[i].min) * half;
        // Silence still shows as a thin line, so the stem's extent stays visible.
        const qreal height = std::max(bottom - top, 1.0);
        // Each column is at least 1 px wide so narrow areas leave no gaps, and min(top, middle -
        // 0.5) centres a silent column's 1-px line on the middle.
        painter.fillRect(QRectF(x, std::min(top, middle - 0.5), std::max(columnWidth, 1.0), height),
            x < playedX ? color : rest);
    }
    painter.restore();
}

void paintLoop(QPainter& painter, const QRectF& area, double start, double end, bool active)
{
    // Fractions are clamped to the area, so a loop reaching past either end is cut there, and one
    // whose end is not after its start draws nothing.
    start = std::clamp(start, 0.0, 1.0);
    end = std::clamp(end, 0.0, 1.0);
    if (end <= start)
        return;
    // Start 0.2 and end 0.5 over a width of 300 give a band 90 wide, beginning 60 from the left.
    const QRectF band(
        area.left() + start * area.width(), area.top(), (end - start) * area.width(), area.height());
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.fillRect(band, Palette::withOpacity(Palette::textPrimary(), active ? 0.12 : 0.05));
    const QColor edge = active ? Palette::accentTeal() : Palette::withOpacity(Palette::textSecondary(), 0.6);
    // Both 1.5-px edges are drawn inside the band, so they never spill past the loop's bounds.
    painter.fillRect(QRectF(band.left(), band.top(), 1.5, band.height()), edge);
    painter.fillRect(QRectF(band.right() - 1.5, band.top(), 1.5, band.height()), edge);
    painter.restore();
}

} // namespace WaveformPainter
