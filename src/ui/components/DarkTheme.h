// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPalette>

class QApplication;

/// The application is always dark, whatever the desktop's theme: the Fusion style with a palette
/// made of the theme colours, so the few stock widgets (menus, dialogs, scroll bars, tool tips)
/// match the painted ones. Main thread only.
class DarkTheme
{
public:
    /// The palette built from the theme colours.
    static QPalette palette();
    /// Sets the Fusion style and `palette()` on the application. Call once, after the
    /// application object exists and before windows are shown.
    static void apply(QApplication& application);
};
