// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPointF>

class QPainter;

/// The round white knob of the volume sliders and the seek bar, on a soft shadow. Main thread only.
class SliderKnob
{
public:
    /// Draws a knob of `diameter` centred on `centre` over a shadow of `shadowOpacity` black one
    /// point lower, ringed in `ring` when it is valid (the widget has focus).
    static void paint(QPainter& painter, const QPointF& centre, qreal diameter, qreal shadowOpacity,
        const QColor& ring = {});
};
