// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/StemFileCommand.h"

#include "app/AppState.h"
#include "app/MixSettings.h"
#include "app/cli/ArgumentReader.h"
#include "app/cli/CliSession.h"
#include "app/cli/StemInputs.h"
#include "app/cli/UsageError.h"
#include "audio/AudioEngine.h"
#include "separation/SeparationEngine.h"

#include <QFileInfo>
#include <QTextStream>
#include <qcorotask.h>

namespace {

struct StemFileOptions
{
    StemInputs stems;
    QString output;
    StemFileCodec codec = StemFileCodec::aac;
    std::optional<QUrl> tagsFrom;
    MixSettings mix;
};

QString parse(const QStringList& args, StemFileOptions& options)
{
    ArgumentReader reader(args);
    while (!reader.atEnd()) {
        QString arg = reader.next();
        if (!arg.startsWith(QLatin1Char('-'))) {
            if (const QString error = options.stems.take(arg); !error.isEmpty())
                return error;
            continue;
        }
        const auto value = reader.valueOf(arg);
        if (!value)
            return QStringLiteral("%1 needs a value").arg(arg);
        QString error;
        if (arg == QLatin1String("-o") || arg == QLatin1String("--output")) {
            options.output = *value;
        } else if (arg == QLatin1String("--codec")) {
            if (*value == QLatin1String("aac"))
                options.codec = StemFileCodec::aac;
            else if (*value == QLatin1String("alac"))
                options.codec = StemFileCodec::alac;
            else
                return QStringLiteral("--codec takes aac or alac, not %1").arg(*value);
        } else if (arg == QLatin1String("--tags-from")) {
            if (!QFileInfo(*value).isFile())
                return QStringLiteral("file not found: %1").arg(*value);
            options.tagsFrom = QUrl::fromLocalFile(QFileInfo(*value).absoluteFilePath());
        } else if (!options.mix.takeOption(arg, *value, &error)) {
            return error;
        }
    }
    if (const QString error = options.stems.check(); !error.isEmpty())
        return error;
    if (options.output.isEmpty())
        return QStringLiteral("no output file given (-o SONG.stem.m4a)");
    return {};
}

} // namespace

int runStemFileCommand(const QStringList& args)
{
    StemFileOptions options;
    if (const QString error = parse(args, options); !error.isEmpty())
        return usageError(QStringLiteral("stem-file"), error);

    CliSession session;
    AppState& state = session.state();
    if (!options.stems.load(state))
        return 1;
    options.mix.applyTo(state.loadedTracks());
    state.audioEngine()->updateMix(state.loadedTracks());
    const QString path = QFileInfo(options.output).absoluteFilePath();
    const std::optional<QUrl> tags = options.tagsFrom ? options.tagsFrom : options.stems.stemFile();
    if (!QCoro::waitFor(state.exportStemFile(QUrl::fromLocalFile(path), options.codec, tags))) {
        QTextStream(stderr) << state.separator()->stage().text() << '\n';
        return 1;
    }
    QTextStream(stdout) << path << '\n';
    return 0;
}
