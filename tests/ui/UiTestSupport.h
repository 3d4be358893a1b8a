// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <cmath>

namespace UiTest {

/// Whether two colours match within `tolerance` per 8-bit channel (antialiasing and blending).
inline bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

/// `over` drawn at `opacity` on `under`, as the painter blends it.
inline QColor blend(const QColor& over, qreal opacity, const QColor& under)
{
    const auto mix = [opacity](int o, int u) {
        return static_cast<int>(std::lround(o * opacity + u * (1.0 - opacity)));
    };
    return QColor(
        mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

/// The widget rendered at one device pixel per point.
inline QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

} // namespace UiTest
