// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class AudioEngine;
class QVariantAnimation;

/// The playback position as a bar 20 high across the transport: a track, a teal-to-orange fill up
/// to the position and a white knob. Dragging moves only the knob (and the time shown beside it);
/// the engine seeks once, when the drag ends. Left/Right step 5 s, Home/End jump to the ends.
/// Disabled and faded while nothing is loaded. Main thread only.
class SeekBarView : public QWidget
{
    Q_OBJECT

public:
    /// Steps of the arrow keys, in seconds.
    static constexpr double kKeyStepSeconds = 5.0;

    explicit SeekBarView(AudioEngine* engine, QWidget* parent = nullptr);

    /// True from the first change of a drag until its end.
    bool isSeeking() const { return m_seeking; }
    /// The fraction 0…1 under the pointer during a drag; 0 otherwise.
    double seekValue() const { return m_seekValue; }
    /// The fraction drawn: the drag's while seeking, else the engine's position over its length.
    double shownFraction() const { return m_fraction; }
    /// Horizontal extent of the track inside the widget (the knob may stand out past both ends).
    QRectF trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// `isSeeking` or `seekValue` changed.
    void seekChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double fractionAt(qreal x) const;
    void setSeek(bool seeking, double value);
    void refresh();

    AudioEngine* m_engine;
    bool m_seeking = false;
    double m_seekValue = 0.0;
    double m_fraction = 0.0;
    double m_knobDiameter;
    QVariantAnimation* m_knobAnimation;
};
