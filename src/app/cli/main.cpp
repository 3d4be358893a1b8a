// SPDX-License-Identifier: GPL-3.0-or-later
// The headless command line: every command runs the same core as the desktop application.
#include "app/cli/ProbeCommand.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

const char* const kUsage = "usage: vela-divud-cli COMMAND [ARGS...]   (vela-divud-cli --help lists them)\n";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("VELA"));
    QCoreApplication::setApplicationName(QStringLiteral("VELA Divud"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELA_VERSION));
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    const QStringList rest = args.mid(1);

    if (command == QLatin1String("--version")) {
        QTextStream(stdout) << "vela-divud-cli " << VELA_VERSION << '\n';
        return 0;
    }
    if (command == QLatin1String("probe"))
        return runProbeCommand(rest);
    QTextStream(stderr) << kUsage;
    return 2;
}
