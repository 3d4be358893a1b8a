// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

/// A horizontal bar exactly 4 high that takes the width offered. Determinate, a fill in `color`
/// follows `progress` (clamped to 0…1, width changes animated over 0.3 s); indeterminate, a
/// segment of 38 % of the width sweeps from end to end and back, 1.1 s each way, for as long as
/// the bar is shown. Main thread only.
class VLProgressBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress)
    Q_PROPERTY(bool indeterminate READ isIndeterminate WRITE setIndeterminate)
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit VLProgressBar(QWidget* parent = nullptr);

    double progress() const { return m_progress; }
    void setProgress(double progress);
    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    /// The fraction of the width the determinate fill covers now (mid-animation, the value drawn).
    double shownFraction() const { return m_shownFraction; }
    /// Where the sweeping segment stands: 0 at the leading end, 1 at the trailing end.
    double phase() const { return m_phase; }
    /// Whether the segment is sweeping.
    bool isSweeping() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSweep();

    double m_progress = 0.0;
    bool m_indeterminate = false;
    QColor m_color;
    QColor m_segmentColor;
    double m_shownFraction = 0.0;
    double m_phase = 0.0;
    QVariantAnimation* m_fillAnimation;
    QVariantAnimation* m_sweepAnimation;
};
