// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/log/LogView.h"

#include <QObject>
#include <QPointer>

class AppState;
class QWidget;

/// Shows the log window beside `window` exactly while the application state's `showLog` is true:
/// opens a fresh `LogView` when it turns true, closes it when it turns false, and sets it back to
/// false when the user closes the window. The main window stays usable meanwhile. Main thread only.
class LogWindowPresenter : public QObject
{
    Q_OBJECT

public:
    LogWindowPresenter(AppState* state, QWidget* window);
    ~LogWindowPresenter() override;

    /// The open log window, or null.
    LogView* logView() const { return m_view; }

    /// Where a window of `size` goes beside `window` on a screen area `available`: to its
    /// right, else to its left, else over its trailing edge; never off the screen's top.
    static QPoint besidePosition(const QRect& window, const QSize& size, const QRect& available);

private:
    void sync();
    void placeBesideWindow();

    AppState* m_state;
    QPointer<QWidget> m_window;
    QPointer<LogView> m_view;
};
