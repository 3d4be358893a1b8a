// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

/// A horizontal slider exactly 20 high that takes the width offered: a thin track, a fill in
/// `fillColor` up to the value and a white knob that grows from 12 to 14 while dragged. A press
/// anywhere jumps to the pressed position and a drag follows the pointer, clamped to the range;
/// the arrow keys step it by 5 % of the range (1 % with Shift), Page by 20 %, Home/End go to the ends. Values
/// are continuous. The track ends `kKnobOverhang` before the widget's right edge, room for the knob centred
/// on its end. Main thread only.
class VLSlider : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)

public:
    /// Space right of the track for the knob at the upper bound.
    static constexpr int kKnobOverhang = 7;

    explicit VLSlider(QWidget* parent = nullptr);

    double value() const { return m_value; }
    /// Shows `value` as given (a value outside the range draws past the track's ends). Emits
    /// `valueChanged` but not `valueEdited`.
    void setValue(double value);
    double minimum() const { return m_lower; }
    double maximum() const { return m_upper; }
    void setRange(double lower, double upper);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);
    bool isDragging() const { return m_dragging; }
    /// The knob's current diameter (animated between 12 and 14).
    double knobDiameter() const { return m_knobDiameter; }
    /// Width of the track: the widget's width less the knob's overhang.
    int trackWidth() const;
    /// Makes the track `width` wide (the widget is wider by the overhang).
    void setTrackWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// The value changed, by the user or by `setValue`.
    void valueChanged(double value);
    /// The user changed the value (press, drag or keys); the owner writes it to its model.
    void valueEdited(double value);
    void draggingChanged(bool dragging);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void editValue(double value);
    void setDragging(bool dragging);

    double m_value = 0.0;
    double m_lower = 0.0;
    double m_upper = 1.0;
    QColor m_fillColor;
    QColor m_fill;
    bool m_dragging = false;
    double m_knobDiameter;
    QVariantAnimation* m_knobAnimation;
};
