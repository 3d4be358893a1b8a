// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/PeakEnvelope.h"

#include <QColor>
#include <QRectF>
#include <span>
#include <vector>

class QPainter;

/// Drawing shared by the stem rows' waveforms and the transport's overview: peak columns with
/// the played part brighter, and the loop region. Main thread.
namespace WaveformPainter {

/// One peak per pixel column of `width`, spanning the song's first `songSeconds` (a stem shorter
/// than the song ends early).
std::vector<PeakEnvelope::Peak> columns(const PeakEnvelope& envelope, double songSeconds, int width);

/// Draws `peaks` across `area`, centred on its middle, in `color`: full strength left of
/// `playedFraction` of the width, faded right of it.
void paintPeaks(QPainter& painter, const QRectF& area, std::span<const PeakEnvelope::Peak> peaks,
    const QColor& color, double playedFraction);

/// Shades the loop [start, end) (fractions of the width) over `area`: brighter and with teal
/// edges while it is active. Nothing when the range is empty.
void paintLoop(QPainter& painter, const QRectF& area, double start, double end, bool active);

} // namespace WaveformPainter
