// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QStringList>

class QPainter;

/// The interface's symbols: a symbol name ("play.fill", "folder", a stem kind's icon) maps to one
/// of our single-colour SVG drawings, which is recoloured when drawn. Main thread only.
class SymbolIcons
{
public:
    /// Every known symbol name, in table order.
    static QStringList names();
    /// Whether `name` has a drawing.
    static bool contains(const QString& name);
    /// The symbol in `color` on a transparent square `size` points wide, rendered sharp for
    /// `devicePixelRatio`. Cached. A null pixmap for an unknown name or an empty size.
    static QPixmap pixmap(const QString& name, qreal size, const QColor& color, qreal devicePixelRatio = 1.0);
    /// Draws the symbol in `color` centred in `rect`, as large as the shorter side. Unknown names
    /// draw nothing.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);
};
