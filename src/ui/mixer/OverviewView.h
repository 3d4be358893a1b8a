// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/PeakEnvelope.h"
#include "ui/mixer/SongTimelineView.h"

#include <vector>

/// The whole song at a glance above the seek bar: the audible stems' peaks summed with their
/// gains, the played part brighter and the loop shaded. Dragging across it selects a loop; a
/// click without movement seeks. Main thread only.
class OverviewView : public SongTimelineView
{
    Q_OBJECT

public:
    struct Stem
    {
        PeakEnvelopePtr envelope;
        float gain = 1.0f;
    };

    /// Pointer travel, in pixels, from which a press becomes a loop selection.
    static constexpr int kDragThreshold = 4;

    explicit OverviewView(QWidget* parent = nullptr);

    /// The stems to sum and the song's length in seconds.
    void setStems(std::vector<Stem> stems, double songSeconds);

    const std::vector<PeakEnvelope::Peak>& columns() const { return m_columns; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void seekRequested(double fraction);
    /// A drag across the overview ended; `start` < `end`, fractions of the song.
    void loopSelected(double start, double end);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRectF waveArea() const;
    double fractionAt(qreal x) const;
    void recomputeColumns();

    std::vector<Stem> m_stems;
    double m_songSeconds = 0.0;
    std::vector<PeakEnvelope::Peak> m_columns;
    bool m_pressed = false;
    bool m_selecting = false;
    qreal m_pressX = 0.0;
    qreal m_pointerX = 0.0;
};
