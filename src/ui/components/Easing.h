// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QEasingCurve>

/// The timing curves of the interface's animations. Any thread.
class Easing
{
public:
    /// Starts fast and settles: cubic Bézier (0, 0) (0.58, 1).
    static QEasingCurve easeOut();
    /// Slow at both ends: cubic Bézier (0.42, 0) (0.58, 1).
    static QEasingCurve easeInOut();
};
