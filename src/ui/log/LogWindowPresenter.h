// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/log/LogView.h"

#include <QObject>
#include <QPointer>

class AppState;
class QWidget;

/// Shows the log window over `window` exactly while the application state's `showLog` is true:
/// opens a fresh `LogView` when it turns true, closes it when it turns false, and sets it back to
/// false when the user closes the window. Main thread only.
class LogWindowPresenter : public QObject
{
    Q_OBJECT

public:
    LogWindowPresenter(AppState* state, QWidget* window);
    ~LogWindowPresenter() override;

    /// The open log window, or null.
    LogView* logView() const { return m_view; }

private:
    void sync();

    AppState* m_state;
    QPointer<QWidget> m_window;
    QPointer<LogView> m_view;
};
