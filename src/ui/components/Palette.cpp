// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/Palette.h"

namespace Palette {

const QColor& background()
{
    // A function-local static is built on the first call and then returned by reference, so
    // callers may keep the reference.
    static const QColor c = QColor::fromRgbF(0.106f, 0.106f, 0.110f);
    return c;
}

const QColor& surface()
{
    static const QColor c = QColor::fromRgbF(0.157f, 0.157f, 0.165f);
    return c;
}

const QColor& raised()
{
    static const QColor c = QColor::fromRgbF(0.216f, 0.216f, 0.224f);
    return c;
}

const QColor& border()
{
    static const QColor c = QColor::fromRgbF(0.267f, 0.267f, 0.278f);
    return c;
}

// The text greys rise in lightness from tertiary (0.38) through secondary (0.55) to primary white.
const QColor& textTertiary()
{
    static const QColor c = QColor::fromRgbF(0.38f, 0.38f, 0.40f);
    return c;
}

const QColor& textSecondary()
{
    static const QColor c = QColor::fromRgbF(0.55f, 0.55f, 0.57f);
    return c;
}

const QColor& textPrimary()
{
    static const QColor c = QColor::fromRgbF(1.0f, 1.0f, 1.0f);
    return c;
}

const QColor& accent()
{
    static const QColor c = QColor::fromRgbF(1.0f, 0.333f, 0.0f);
    return c;
}

const QColor& accentTeal()
{
    static const QColor c = QColor::fromRgbF(0.0f, 0.757f, 0.757f);
    return c;
}

const QColor& red()
{
    static const QColor c = QColor::fromRgbF(1.0f, 0.27f, 0.23f);
    return c;
}

const QColor& orange()
{
    static const QColor c = QColor::fromRgbF(1.0f, 0.62f, 0.04f);
    return c;
}

// Works on a copy, so the RGB channels stay the same and only the alpha changes; e.g.
// withOpacity(accent(), 0.18) is IconToggleButton's active fill.
QColor withOpacity(const QColor& color, qreal opacity)
{
    QColor c = color;
    // The qreal is narrowed to float because setAlphaF takes a float.
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

} // namespace Palette
