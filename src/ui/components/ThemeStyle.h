// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

/// Fusion with the theme's own check box: Fusion outlines its box in a shade of the window colour,
/// which on our dark background all but disappears. Here the box has a light outline (over 3:1
/// against the background, as our other controls) and an accent fill with a white tick when
/// checked. Main thread only.
class ThemeStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ThemeStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
};
