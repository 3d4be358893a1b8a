// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication::setOrganizationName(QStringLiteral("VELA"));
    QApplication::setApplicationName(QStringLiteral("VELA Divud"));
    QApplication::setApplicationVersion(QStringLiteral(VELA_VERSION));
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("VELA Divud"));
    window.resize(1140, 720);
    window.show();
    return app.exec();
}
