// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/AudioFileInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

namespace {

int probe(const QStringList& files)
{
    QTextStream out(stdout);
    for (const QString& file : files) {
        const AudioFileInfo info
            = AudioFileInfo::probe(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
        out << info.url.toLocalFile() << '\t' << info.name << '\t' << info.format << '\t'
            << sampleRateText(info.sampleRateHz) << '\t' << channelText(info.channelCount) << '\t'
            << info.durationText() << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("VELA"));
    QCoreApplication::setApplicationName(QStringLiteral("VELA Divud"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELA_VERSION));
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--version")) {
        QTextStream(stdout) << "vela-divud-cli " << VELA_VERSION << '\n';
        return 0;
    }
    if (args.value(0) == QLatin1String("probe") && args.size() > 1)
        return probe(args.mid(1));
    QTextStream(stderr) << "usage: vela-divud-cli probe FILE... | --version\n";
    return 2;
}
