// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/// Maps a value range onto a horizontal extent of pixels and a pointer position back to a value.
/// Painting and pointer handling of a control use the same scale, so the knob is always where a
/// press would put it. Any thread.
class LinearScale
{
public:
    LinearScale(double lower, double upper, double width);

    /// Pixels from the leading edge for `value`; not clamped, so a value above the upper bound lies
    /// past the width. An empty range or a non-finite result gives 0.
    double pixelsFor(double value) const;
    /// The fraction x / width clamped to 0…1, and 1 when that quotient is not a number.
    double fractionAt(double x) const;
    /// lower + (upper − lower) × fractionAt(x).
    double valueAt(double x) const;

private:
    double m_lower;
    double m_upper;
    double m_width;
};
