// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DesktopPlatformServices.h"
#include "ui/components/DarkTheme.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/VELA_VaderApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>
#include <QTextStream>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in a file-scope function. It
// registers the AppIcon resource, so ":/icons/…" paths resolve.
static void initAppIconResource()
{
    Q_INIT_RESOURCE(AppIcon);
}

namespace {

// The files named on the command line as URLs; names that are not existing files are reported
// and left out, as a drop of them would be ignored.
QList<QUrl> fileArguments(const QStringList& arguments)
{
    QList<QUrl> files;
    QTextStream err(stderr);
    for (const QString& argument : arguments) {
        // Relative names resolve against the working directory. AssumeLocalFile reads names that
        // could be either a path or a URL as paths.
        const QUrl url = QUrl::fromUserInput(argument, QDir::currentPath(), QUrl::AssumeLocalFile);
        // Both URLs that are not local and local paths that are not regular files, such as
        // folders, are left out.
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) {
            err << "vela-divud: not a file: " << argument << Qt::endl;
            continue;
        }
        files.append(url);
    }
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication::setOrganizationName(QStringLiteral("VELA"));
    QApplication::setApplicationName(QStringLiteral("VELA Divud"));
    QApplication::setApplicationVersion(QStringLiteral(VELA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.vela.VelaDivud"));
    QApplication app(argc, argv);
    // The resource is registered before the icon path below is loaded from it.
    initAppIconResource();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.vela.VelaDivud.svg")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("AI Stem Separator"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("file"), QStringLiteral("An audio file to open."), QStringLiteral("[file]"));
    // process() handles --help and --version itself and ends the program there, before any window
    // exists.
    parser.process(app);

    DarkTheme::apply(app);
    QSettings settings;
    DesktopPlatformServices services;
    // settings and services are declared before the app object, so they are destroyed after it,
    // which keeps the pointers it was given valid.
    VELA_VaderApp vela(&settings, &services);
    // The services learn their window only once the app object has built it.
    services.setWindow(vela.mainWindow());
    vela.mainWindow()->show();
    // Files from the command line are opened after the window is shown; names that were not files
    // are already reported and left out.
    vela.openFiles(fileArguments(parser.positionalArguments()));
    return app.exec();
}
