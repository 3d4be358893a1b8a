// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/log/LogWindowPresenter.h"

#include "app/AppState.h"
#include "ui/log/LogView.h"

#include <QScreen>
#include <algorithm>

namespace {
// Space left between the main window's frame and the log window.
constexpr int kGap = 8;
} // namespace

LogWindowPresenter::LogWindowPresenter(AppState* state, QWidget* window)
    : QObject(window)
    , m_state(state)
    , m_window(window)
{
    connect(m_state, &AppState::showLogChanged, this, &LogWindowPresenter::sync);
    // The constructor syncs once, so the log window opens at once if showLog is already true.
    sync();
}

LogWindowPresenter::~LogWindowPresenter()
{
    // Any log window still open goes with the presenter. The QPointer is null if the window was
    // already destroyed.
    delete m_view;
}

void LogWindowPresenter::sync()
{
    if (m_state->showLog() && !m_view) {
        m_view = new LogView(m_state->separator(), m_window);
        // Every close ends here: the close button, Escape and the reject in sync. The pointer is
        // cleared before setShowLog(false), so the sync that follows finds no view and does not
        // reject again.
        connect(m_view, &QDialog::finished, this, [this] {
            if (m_view)
                m_view->deleteLater();
            m_view = nullptr;
            m_state->setShowLog(false);
        });
        placeBesideWindow();
        m_view->show();
    } else if (!m_state->showLog() && m_view) {
        // reject() emits finished, and the handler above deletes the window and clears the
        // pointer.
        m_view->reject();
    }
}

QPoint LogWindowPresenter::besidePosition(const QRect& window, const QSize& size, const QRect& available)
{
    // The top follows the window but stays on the screen. If the log window is taller than the
    // area, the max pins it to the top.
    const int top = std::clamp(
        window.top(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    // QRect::right() is inclusive, hence the +1. For example, a window spanning 0–799 on a screen
    // whose right edge is 1919: 799 + 8 + 680 = 1487 ≤ 1920, so x = 808.
    if (window.right() + kGap + size.width() <= available.right() + 1)
        return QPoint(window.right() + 1 + kGap, top);
    if (window.left() - kGap - size.width() >= available.left())
        return QPoint(window.left() - kGap - size.width(), top);
    // No room on either side: over the window's trailing edge, still on the screen.
    const int left
        = std::max(available.left(), std::min(window.right() + 1, available.right() + 1) - size.width());
    return QPoint(left, top);
}

void LogWindowPresenter::placeBesideWindow()
{
    if (!m_window || !m_view)
        return;
    QWidget* top = m_window->window();
    const QScreen* screen = top->screen();
    if (!screen)
        return;
    // adjustSize settles the size before it is read. expandedTo keeps the larger of the frame and
    // the widget size, covering a window not yet decorated.
    m_view->adjustSize();
    const QSize size = m_view->frameGeometry().size().expandedTo(m_view->size());
    m_view->move(besidePosition(top->frameGeometry(), size, screen->availableGeometry()));
}
