// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/SettingsWindow.h"

#include "app/AppState.h"
#include "model/LocalizedText.h"
#include "ui/settings/SettingsView.h"

#include <QAction>
#include <QKeySequence>
#include <QLayout>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(AppState* state, PlatformServices* services, QWidget* parent)
    // Its size follows its content: no maximise (or minimise) button.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_view(new SettingsView(state, services, this))
{
    const auto retitle
        = [this, state] { setWindowTitle(text(TextId::settingsWindowTitleText, state->language())); };
    retitle();
    connect(state, &AppState::languageChanged, this, retitle);
    // Closing the main window ends the application even while the settings are open.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* close = new QAction(this);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)});
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
}

void SettingsWindow::present()
{
    // Each opening starts centred over the main window, where the user is looking.
    if (!isVisible() && parentWidget()) {
        layout()->activate();
        adjustSize();
        QRect frame = geometry();
        frame.moveCenter(parentWidget()->window()->geometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}
