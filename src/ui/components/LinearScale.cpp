// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/LinearScale.h"

#include <algorithm>
#include <cmath>

LinearScale::LinearScale(double lower, double upper, double width)
    : m_lower(lower)
    , m_upper(upper)
    , m_width(width)
{
}

double LinearScale::pixelsFor(double value) const
{
    // For example, a range of 0…100 over 200 pixels maps the value 25 to 200 × 25 / 100 = 50. An
    // empty range divides by zero, and the isfinite check turns that into 0.
    const double pixels = m_width * (value - m_lower) / (m_upper - m_lower);
    return std::isfinite(pixels) ? pixels : 0.0;
}

double LinearScale::fractionAt(double x) const
{
    // A zero width gives ±infinity, which the clamp turns into 0 or 1, or NaN when x is also 0.
    const double fraction = x / m_width;
    if (std::isnan(fraction))
        return 1.0;
    return std::clamp(fraction, 0.0, 1.0);
}

double LinearScale::valueAt(double x) const
{
    return m_lower + (m_upper - m_lower) * fractionAt(x);
}
