// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/MainWindow.h"

#include "app/AboutText.h"
#include "app/AppState.h"
#include "model/LocalizedText.h"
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
    // keyBindings may return several bindings for Preferences, or none. Ctrl+Comma is added only
    // in the empty case.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Preferences);
    if (keys.isEmpty())
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    return keys;
}

// A menu item's text with its first letter as the keyboard mnemonic.
QString withMnemonic(const QString& text)
{
    // The & goes before the translated text, so the mnemonic letter is whatever the text in the
    // current language begins with.
    return QLatin1Char('&') + text;
}

} // namespace

MainWindow::MainWindow(AppState* state, QWidget* parent)
    : QMainWindow(parent)
    , m_state(state)
    , m_content(new ContentView(state, this))
{
    setWindowTitle(QStringLiteral("VELA Divud"));
    setCentralWidget(m_content);
    // The minimum is the content's: the menu bar comes on top of it.
    m_content->setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    buildMenus();
    connect(m_state, &AppState::languageChanged, this, &MainWindow::refreshMenuTexts);
    refreshMenuTexts();
}

void MainWindow::buildMenus()
{
    // Menus and actions are created with empty text. refreshMenuTexts names them at the end of the
    // constructor and again on each language change. The menu action is kept because its text is
    // the menu's title.
    QMenu* file = menuBar()->addMenu(QString());
    m_fileMenu = file->menuAction();
    m_open = file->addAction(QString());
    m_open->setShortcuts(QKeySequence::Open);
    // Open is disabled only once canSeparateChanged fires while processing. Nothing sets its state
    // here, so it starts enabled.
    connect(m_open, &QAction::triggered, m_state, [this] { m_state->openFile(); });
    // A running separation keeps its input file.
    connect(m_state, &AppState::canSeparateChanged, m_open,
        [this] { m_open->setEnabled(!m_state->isProcessing()); });
    file->addSeparator();
    m_settings = file->addAction(QString());
    m_settings->setShortcuts(preferencesShortcuts());
    // The menu roles let platforms that gather Preferences, Quit and About into an application
    // menu move these actions there.
    m_settings->setMenuRole(QAction::PreferencesRole);
    connect(m_settings, &QAction::triggered, this, &MainWindow::settingsRequested);
    file->addSeparator();
    m_quit = file->addAction(QString());
    m_quit->setShortcuts(QKeySequence::Quit);
    m_quit->setMenuRole(QAction::QuitRole);
    // Queued so that quit runs after the triggered handler has returned to the event loop, not
    // inside the menu's signal.
    connect(m_quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    QMenu* window = menuBar()->addMenu(QString());
    m_windowMenu = window->menuAction();
    m_showLog = window->addAction(QString());
    // The check mark mirrors AppState: triggered toggles the stored flag, and showLogChanged
    // writes the flag back to the check mark. A change made elsewhere therefore also shows here.
    m_showLog->setCheckable(true);
    m_showLog->setChecked(m_state->showLog());
    connect(m_showLog, &QAction::triggered, m_state, [this] { m_state->setShowLog(!m_state->showLog()); });
    connect(
        m_state, &AppState::showLogChanged, m_showLog, [this] { m_showLog->setChecked(m_state->showLog()); });

    QMenu* help = menuBar()->addMenu(QString());
    m_helpMenu = help->menuAction();
    m_about = help->addAction(QString());
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this, [this] {
        // Only the dialog title is translated. The body comes from AboutText unchanged.
        QMessageBox::about(this, text(TextId::aboutText, m_state->language()), AboutText::text());
    });
}

void MainWindow::refreshMenuTexts()
{
    const Language language = m_state->language();
    m_fileMenu->setText(text(TextId::fileMenuText, language));
    // Only Open and Quit get keyboard mnemonics. The menu titles and the other actions take their
    // translated text as it is.
    m_open->setText(withMnemonic(text(TextId::openText, language)));
    m_settings->setText(text(TextId::settingsText, language));
    m_quit->setText(withMnemonic(text(TextId::quitText, language)));
    m_windowMenu->setText(text(TextId::windowMenuText, language));
    m_showLog->setText(text(TextId::showLogText, language));
    m_helpMenu->setText(text(TextId::helpMenuText, language));
    m_about->setText(text(TextId::aboutText, language));
}

QSize MainWindow::sizeHint() const
{
    // The preferred size is always kDefaultSize, whatever size the content suggests.
    return kDefaultSize;
}
