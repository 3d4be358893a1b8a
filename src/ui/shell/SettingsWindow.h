// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class AppState;
class PlatformServices;
class SettingsView;

/// The settings in a window of their own over the main window, centred on it when opened and not
/// blocking it; 440 wide, as high as its content. Closing only hides it; Escape or the close
/// shortcut close it.
/// Main thread only.
class SettingsWindow : public QWidget
{
    Q_OBJECT

public:
    SettingsWindow(AppState* state, PlatformServices* services, QWidget* parent = nullptr);

    SettingsView* settingsView() const { return m_view; }
    /// Shows the window centred over its parent, or brings it to the front when it is open.
    void present();

private:
    SettingsView* m_view;
};
