// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

/// The application's colours. The nine theme colours are sRGB, opaque, made once on first use
/// and never change. Main thread only (QColor is cheap, but the statics are not guarded for
/// cross-thread first use on purpose: no worker paints).
namespace Palette {

/// Window and panel background, log text background.
const QColor& background();
/// Card fill, empty drop zone fill.
const QColor& surface();
/// Slider and progress tracks, inactive toggles, disabled primary button.
const QColor& raised();
/// Rules, card and box outlines.
const QColor& border();
/// Section titles, hints, disabled text.
const QColor& textTertiary();
/// Secondary text, inactive toggle text, log text, icon buttons.
const QColor& textSecondary();
/// Primary text: plain white.
const QColor& textPrimary();
/// Primary action, links, drop highlight.
const QColor& accent();
/// Loaded and done feedback.
const QColor& accentTeal();

/// The desktop's usual red for failures and cancel links (not a theme colour).
const QColor& red();
/// The desktop's usual orange, used by the mute toggle (distinct from `accent`).
const QColor& orange();

/// `color` with its alpha replaced by `opacity` (0 to 1).
QColor withOpacity(const QColor& color, qreal opacity);

} // namespace Palette
