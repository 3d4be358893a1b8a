// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/TimeText.h"

#include <cmath>

QString timeText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0.0)
        return QStringLiteral("0:00");
    // Whole-number arithmetic in double: truncation toward zero for any finite duration, with no
    // undefined integer conversion for absurdly long ones.
    const double whole = std::floor(seconds);
    const double minutes = std::floor(whole / 60.0);
    const double rest = whole - minutes * 60.0;
    return QStringLiteral("%1:%2").arg(minutes, 0, 'f', 0).arg(rest, 2, 'f', 0, QLatin1Char('0'));
}
