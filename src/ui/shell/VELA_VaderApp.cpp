// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/VELA_VaderApp.h"

#include "app/AppState.h"
#include "ui/components/ButtonKeyActivation.h"
#include "ui/main/FileDrop.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SettingsWindow.h"

#include <QCoreApplication>
#include <QSettings>

namespace {
const QString kGeometryKey = QStringLiteral("vela.windowGeometry");
} // namespace

VELA_VaderApp::VELA_VaderApp(QSettings* settings, PlatformServices* services, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_state(new AppState(settings, services, nullptr, nullptr, this))
    , m_mainWindow(new MainWindow(m_state))
    , m_settingsWindow(new SettingsWindow(m_state, services, m_mainWindow))
{
    // In the window the stems can be heard while the song is still being separated.
    m_state->setPlaysWhileSeparating(true);
    connect(m_mainWindow, &MainWindow::settingsRequested, this, &VELA_VaderApp::showSettings);
    const QByteArray geometry = m_settings->value(kGeometryKey).toByteArray();
    if (!geometry.isEmpty())
        m_mainWindow->restoreGeometry(geometry);
    QCoreApplication::instance()->installEventFilter(new ButtonKeyActivation(this));
}

VELA_VaderApp::~VELA_VaderApp()
{
    m_settings->setValue(kGeometryKey, m_mainWindow->saveGeometry());
    // The windows go first: their views read the state while they are torn down.
    delete m_mainWindow;
}

void VELA_VaderApp::showSettings()
{
    m_settingsWindow->present();
}

void VELA_VaderApp::openFiles(const QList<QUrl>& files)
{
    FileDrop::deliver(m_state, files);
}
