// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class QBrush;
class QPainter;
class QPen;
class QRectF;

/// The interface's filled, outlined rounded boxes: cards, the drop zone, toggles and tick boxes.
/// Main thread only.
class OutlinedBox
{
public:
    /// Fills `box` with corners of `radius`, then strokes `outline` inside its edge: the pen's
    /// centre line runs half its width in, so none of the line is cut off at the box's edge and the
    /// corners stay concentric. Leaves `outline` and no brush on `painter`.
    static void paint(
        QPainter& painter, const QRectF& box, qreal radius, const QBrush& fill, const QPen& outline);
};
