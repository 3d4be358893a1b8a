// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/MainWindow.h"

#include "app/AboutText.h"
#include "app/AppState.h"
#include "ui/main/ContentView.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>

namespace {

// Desktops without a preferences binding of their own get the usual Ctrl+Comma.
QList<QKeySequence> preferencesShortcuts()
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Preferences);
    if (keys.isEmpty())
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    return keys;
}

} // namespace

MainWindow::MainWindow(AppState* state, QWidget* parent)
    : QMainWindow(parent)
    , m_state(state)
    , m_content(new ContentView(state, this))
{
    setWindowTitle(QStringLiteral("VELA Divud"));
    setCentralWidget(m_content);
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    buildMenus();
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    m_open = file->addAction(QStringLiteral("&Open…"));
    m_open->setShortcuts(QKeySequence::Open);
    connect(m_open, &QAction::triggered, m_state, [this] { m_state->openFile(); });
    // A running separation keeps its input file.
    connect(m_state, &AppState::canSeparateChanged, m_open,
        [this] { m_open->setEnabled(!m_state->isProcessing()); });
    file->addSeparator();
    m_settings = file->addAction(QStringLiteral("Settings…"));
    m_settings->setShortcuts(preferencesShortcuts());
    m_settings->setMenuRole(QAction::PreferencesRole);
    connect(m_settings, &QAction::triggered, this, &MainWindow::settingsRequested);
    file->addSeparator();
    m_quit = file->addAction(QStringLiteral("&Quit"));
    m_quit->setShortcuts(QKeySequence::Quit);
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
    m_showLog = window->addAction(QStringLiteral("Show Log"));
    m_showLog->setCheckable(true);
    m_showLog->setChecked(m_state->showLog());
    connect(m_showLog, &QAction::triggered, m_state, [this] { m_state->setShowLog(!m_state->showLog()); });
    connect(
        m_state, &AppState::showLogChanged, m_showLog, [this] { m_showLog->setChecked(m_state->showLog()); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    m_about = help->addAction(QStringLiteral("About VELA Divud"));
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this,
        [this] { QMessageBox::about(this, QStringLiteral("About VELA Divud"), AboutText::text()); });
}

QSize MainWindow::sizeHint() const
{
    return kDefaultSize;
}

QSize MainWindow::minimumSizeHint() const
{
    return kMinimumSize;
}
