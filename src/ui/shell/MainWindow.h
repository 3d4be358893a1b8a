// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>

class AppState;
class ContentView;
class QAction;

/// The application's one main window: the input and mixer panels under the desktop's own title
/// bar, the content at least 960 × 620, and the menu bar (File: Open…, Settings…, Quit; Window:
/// Show Log; Help: About) in the interface language. There is no command for a second window.
/// Main thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize {960, 620};
    static constexpr QSize kDefaultSize {1140, 720};

    explicit MainWindow(AppState* state, QWidget* parent = nullptr);

    ContentView* contentView() const { return m_content; }
    QAction* openAction() const { return m_open; }
    QAction* settingsAction() const { return m_settings; }
    QAction* quitAction() const { return m_quit; }
    QAction* showLogAction() const { return m_showLog; }
    QAction* aboutAction() const { return m_about; }

    QSize sizeHint() const override;

Q_SIGNALS:
    /// The user asked for the settings window.
    void settingsRequested();

private:
    void buildMenus();
    void refreshMenuTexts();

    AppState* m_state;
    ContentView* m_content;
    QAction* m_fileMenu = nullptr;
    QAction* m_windowMenu = nullptr;
    QAction* m_helpMenu = nullptr;
    QAction* m_open = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_showLog = nullptr;
    QAction* m_about = nullptr;
};
