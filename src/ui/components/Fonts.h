// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

/// The two type faces of the interface, sized in the design's points (one point is one logical
/// pixel). Main thread only.
class Fonts
{
public:
    /// The desktop's proportional UI font at `size` points and `weight`.
    static QFont system(int size, QFont::Weight weight = QFont::Normal);
    /// The desktop's fixed-pitch font at `size` points and `weight`.
    static QFont monospaced(int size, QFont::Weight weight = QFont::Normal);
};
