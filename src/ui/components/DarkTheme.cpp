// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/DarkTheme.h"

#include "ui/components/Palette.h"
#include "ui/components/ThemeStyle.h"

#include <QApplication>

QPalette DarkTheme::palette()
{
    using namespace Palette;
    // Every role below is set for all colour groups first; the disabled overrides after it replace
    // just those entries.
    QPalette p;
    const auto setAll
        = [&p](QPalette::ColorRole role, const QColor& color) { p.setColor(QPalette::All, role, color); };
    setAll(QPalette::Window, background());
    setAll(QPalette::WindowText, textPrimary());
    setAll(QPalette::Base, background());
    setAll(QPalette::AlternateBase, surface());
    setAll(QPalette::Text, textPrimary());
    setAll(QPalette::PlaceholderText, textTertiary());
    setAll(QPalette::Button, raised());
    setAll(QPalette::ButtonText, textPrimary());
    setAll(QPalette::BrightText, textPrimary());
    setAll(QPalette::Light, border());
    setAll(QPalette::Midlight, raised());
    setAll(QPalette::Mid, border());
    setAll(QPalette::Dark, surface());
    setAll(QPalette::Shadow, QColor(Qt::black));
    setAll(QPalette::Highlight, accent());
    setAll(QPalette::HighlightedText, textPrimary());
    setAll(QPalette::Link, accent());
    setAll(QPalette::LinkVisited, accent());
    setAll(QPalette::ToolTipBase, surface());
    setAll(QPalette::ToolTipText, textPrimary());
    // Disabled text in windows, inputs and buttons is dimmed to the tertiary colour; this must
    // follow setAll, which also covers the disabled group.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, textTertiary());
    }
    // Disabled buttons sink to the surface colour, and a disabled highlight shows raised instead
    // of the accent.
    p.setColor(QPalette::Disabled, QPalette::Button, surface());
    p.setColor(QPalette::Disabled, QPalette::Highlight, raised());
    return p;
}

void DarkTheme::apply(QApplication& application)
{
    // Fusion, with check boxes that can be seen on the dark background.
    QApplication::setStyle(new ThemeStyle);
    // An explicitly set application palette is kept when the desktop switches its colour scheme.
    application.setPalette(palette());
}
