// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/PeakEnvelope.h"
#include "ui/mixer/SongTimelineView.h"

#include <QColor>
#include <vector>

/// The waveform of one stem in its mixer row, on the song's time axis, drawn from the stem's
/// stored peak envelope (a resize recomputes the columns from it, never from samples). The
/// played part is brighter; the loop is shaded. A click or a drag seeks, once, on release.
/// Main thread only.
class WaveformView : public SongTimelineView
{
    Q_OBJECT

public:
    explicit WaveformView(const QColor& color, QWidget* parent = nullptr);

    /// The stem's envelope and the length of the song in seconds (the row's time axis).
    void setEnvelope(PeakEnvelopePtr envelope, double songSeconds);
    /// The peaks drawn, one per pixel column, scaled to the stem's own peak.
    const std::vector<PeakEnvelope::Peak>& columns() const { return m_columns; }
    /// How much the drawing is raised ("+12 dB"), shown in its corner; empty when not.
    QString scaleText() const { return m_scaleText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// A click or drag ended at this fraction of the song.
    void seekRequested(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double fractionAt(qreal x) const;
    void recomputeColumns();

    QColor m_color;
    PeakEnvelopePtr m_envelope;
    double m_songSeconds = 0.0;
    std::vector<PeakEnvelope::Peak> m_columns;
    QString m_scaleText;
    bool m_dragging = false;
    double m_dragFraction = 0.0;
};
