// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class AppState;
class MainWindow;
class PlatformServices;
class QSettings;
class SettingsWindow;

/// The application: the one `AppState` of the process, shared by the main window and the
/// settings window it creates, and the wiring between them. The main window comes back where
/// and as large as it was left. Main thread only.
class VELA_VaderApp : public QObject
{
    Q_OBJECT

public:
    /// `settings` is the preferences store and `services` answers the dialogs; neither is owned
    /// and both must outlive the application object.
    VELA_VaderApp(QSettings* settings, PlatformServices* services, QObject* parent = nullptr);
    ~VELA_VaderApp() override;

    AppState* appState() const { return m_state; }
    MainWindow* mainWindow() const { return m_mainWindow; }
    SettingsWindow* settingsWindow() const { return m_settingsWindow; }

    /// Opens the settings window, or brings it to the front.
    void showSettings();
    /// Files named on the command line: the first one is loaded as if it was dropped.
    void openFiles(const QList<QUrl>& files);

private:
    QSettings* m_settings;
    AppState* m_state;
    MainWindow* m_mainWindow;
    SettingsWindow* m_settingsWindow;
};
