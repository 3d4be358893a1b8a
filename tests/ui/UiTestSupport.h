// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>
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

/// The contrast ratio of two opaque colours (1 to 21), by the relative luminance of sRGB.
inline double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel
            = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// Whether `widget` lies wholly inside the visible part of `area`.
inline bool whollyShown(QScrollArea* area, QWidget* widget)
{
    const QRect inViewport(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
    return area->viewport()->rect().contains(inViewport);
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

/// Only what the widget paints itself, on a transparent image (no window background).
inline QImage renderOwnPaint(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace UiTest
