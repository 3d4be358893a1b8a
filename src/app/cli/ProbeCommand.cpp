// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/ProbeCommand.h"

#include "model/AudioFileInfo.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

int runProbeCommand(QStringList args)
{
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.isEmpty()) {
        QTextStream(stderr) << "vela-divud-cli probe: no file given\n";
        return 2;
    }
    QTextStream out(stdout);
    QJsonArray list;
    for (const QString& file : args) {
        const auto info = AudioFileInfo::probe(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
        if (json) {
            list.append(QJsonObject {
                {"path", info.url.toLocalFile()},
                {"name", info.name},
                {"format", info.format},
                {"sampleRate", info.sampleRateHz},
                {"channels", info.channelCount},
                {"durationSeconds", info.durationSeconds},
                {"sampleRateText", sampleRateText(info.sampleRateHz)},
                {"channelText", channelText(info.channelCount)},
                {"durationText", info.durationText()},
            });
        } else {
            out << info.url.toLocalFile() << '\t' << info.name << '\t' << info.format << '\t'
                << sampleRateText(info.sampleRateHz) << '\t' << channelText(info.channelCount) << '\t'
                << info.durationText() << '\n';
        }
    }
    if (json)
        out << QJsonDocument(list).toJson(QJsonDocument::Indented);
    return 0;
}
