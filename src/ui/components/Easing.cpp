// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/Easing.h"

#include <QPointF>

namespace {

// Builds a curve from (0, 0) to (1, 1) out of a single cubic segment, so the two control points
// alone shape the whole animation.
QEasingCurve cubicBezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1.0, 1.0));
    return curve;
}

} // namespace

QEasingCurve Easing::easeOut()
{
    return cubicBezier(QPointF(0.0, 0.0), QPointF(0.58, 1.0));
}

QEasingCurve Easing::easeInOut()
{
    return cubicBezier(QPointF(0.42, 0.0), QPointF(0.58, 1.0));
}
