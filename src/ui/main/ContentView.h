// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class AppState;
class LeftPanelView;
class LogWindowPresenter;
class RightPanelView;

/// The main window's content: the 310-wide input panel, a one-point rule and the mixer panel
/// taking the rest. A file dropped anywhere on it is loaded as on the drop zone, and the log
/// window is shown over it while the state asks for it. Main thread only.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    explicit ContentView(AppState* state, QWidget* parent = nullptr);

    LeftPanelView* leftPanel() const { return m_leftPanel; }
    RightPanelView* rightPanel() const { return m_rightPanel; }
    LogWindowPresenter* logPresenter() const { return m_logPresenter; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    AppState* m_state;
    LeftPanelView* m_leftPanel;
    RightPanelView* m_rightPanel;
    LogWindowPresenter* m_logPresenter;
};
