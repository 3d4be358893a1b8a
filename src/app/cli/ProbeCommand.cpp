// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/ProbeCommand.h"

#include "app/cli/PrintableText.h"
#include "audio/StemFileReader.h"
#include "model/AudioFileInfo.h"
#include "model/DestinationCheck.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>
#include <utility>

namespace {

// One JSON object on one line, its keys in the order given (QJsonObject would sort them).
QByteArray jsonLine(const QList<std::pair<const char*, QJsonValue>>& fields)
{
    QByteArray line = "{";
    for (const auto& [key, value] : fields) {
        if (line.size() > 1)
            line += ',';
        // An array of the key and the value, written compactly, gives both their JSON text.
        const QByteArray pair
            = QJsonDocument(QJsonArray {QString::fromLatin1(key), value}).toJson(QJsonDocument::Compact);
        const qsizetype comma = pair.indexOf("\",") + 1;
        line += pair.mid(1, comma - 1) + ':' + pair.mid(comma + 1, pair.size() - comma - 2);
    }
    return line + "}\n";
}

} // namespace

int runProbeCommand(QStringList args)
{
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.isEmpty()) {
        QTextStream(stderr) << "vela-divud-cli probe: no file given\n";
        return 2;
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    int status = 0;
    for (const QString& file : args) {
        const QString path = QFileInfo(file).absoluteFilePath();
        // A FIFO would block the read and a device could be endless: such paths are never opened.
        if (const std::optional<QString> refusal = DestinationCheck::readableRefusal(path)) {
            err << PrintableText::escaped(*refusal) << Qt::endl;
            status = 1;
            continue;
        }
        const AudioFileInfo info = AudioFileInfo::probe(QUrl::fromLocalFile(path));
        if (!info.readable) {
            err << "Not readable as audio: " << PrintableText::escaped(path) << Qt::endl;
            status = 1;
        }
        // A stem file also tells its four stems and their codec.
        const auto stems = StemFileReader::inspect(info.url);
        // A file that does not decode has no rate, channels or length: they are unknown, not the
        // defaults the window starts with.
        const auto known = [&info](const QJsonValue& value) { return info.readable ? value : QJsonValue(); };
        if (json) {
            QList<std::pair<const char*, QJsonValue>> fields {
                {"path", path},
                {"name", info.name},
                {"format", info.format},
                {"durationSeconds", known(info.durationSeconds)},
                {"sampleRateHz", known(info.sampleRateHz)},
                {"channelCount", known(info.channelCount)},
                {"durationText", known(info.durationText())},
                {"sampleRateText", known(sampleRateText(info.sampleRateHz))},
                {"channelText", known(channelText(info.channelCount))},
                {"readable", info.readable},
            };
            if (stems) {
                fields.append({"stems", QJsonArray::fromStringList(stems->names)});
                fields.append({"stemCodec", stems->codec});
            }
            out.flush();
            out << jsonLine(fields);
        } else {
            // One line per file, its fields split by tabs: names are escaped so neither breaks.
            using PrintableText::escaped;
            out << escaped(path) << '\t' << escaped(info.name) << '\t' << escaped(info.format) << '\t';
            if (info.readable)
                out << sampleRateText(info.sampleRateHz) << '\t' << channelText(info.channelCount) << '\t'
                    << info.durationText();
            else
                out << "?\t?\t?";
            if (stems) {
                QStringList names;
                for (const QString& name : stems->names)
                    names.append(escaped(name));
                out << '\t' << "stems: " << names.join(QStringLiteral(", ")) << " (" << escaped(stems->codec)
                    << ')';
            }
            out << '\n';
        }
        out.flush();
    }
    return status;
}
