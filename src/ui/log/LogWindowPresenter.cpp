// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/log/LogWindowPresenter.h"

#include "app/AppState.h"
#include "ui/log/LogView.h"

LogWindowPresenter::LogWindowPresenter(AppState* state, QWidget* window)
    : QObject(window)
    , m_state(state)
    , m_window(window)
{
    connect(m_state, &AppState::showLogChanged, this, &LogWindowPresenter::sync);
    sync();
}

LogWindowPresenter::~LogWindowPresenter()
{
    delete m_view;
}

void LogWindowPresenter::sync()
{
    if (m_state->showLog() && !m_view) {
        m_view = new LogView(m_state->separator(), m_window);
        connect(m_view, &QDialog::finished, this, [this] {
            if (m_view)
                m_view->deleteLater();
            m_view = nullptr;
            m_state->setShowLog(false);
        });
        m_view->open();
    } else if (!m_state->showLog() && m_view) {
        m_view->reject();
    }
}
