// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/MixCommand.h"

#include "app/AppState.h"
#include "app/MixSettings.h"
#include "app/cli/ArgumentReader.h"
#include "app/cli/CliSession.h"
#include "app/cli/PathChecks.h"
#include "app/cli/UsageError.h"
#include "audio/AudioEngine.h"
#include "audio/AudioEngineError.h"
#include "model/DestinationCheck.h"
#include "separation/SeparationEngine.h"
#include "separation/TrackFactory.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <qcorotask.h>

namespace {

struct MixOptions
{
    QList<QUrl> stems;
    QString output;
    MixSettings mix;
};

QString parse(const QStringList& args, MixOptions& options)
{
    ArgumentReader reader(args);
    while (!reader.atEnd()) {
        QString arg = reader.next();
        if (!arg.startsWith(QLatin1Char('-'))) {
            const QFileInfo info(arg);
            if (info.isDir()) {
                // A folder stands for the stem files directly in it.
                const QDir folder(info.absoluteFilePath());
                if (const QString invalid = PathChecks::invalidWavNameIn(folder.path()); !invalid.isEmpty())
                    return invalid;
                const QStringList names = folder.entryList(
                    {QStringLiteral("*.wav"), QStringLiteral("*.WAV")}, QDir::Files, QDir::Name);
                if (names.isEmpty())
                    return QStringLiteral("no .wav files in %1").arg(arg);
                for (const QString& name : names)
                    options.stems.append(QUrl::fromLocalFile(folder.absoluteFilePath(name)));
            } else if (info.isFile()) {
                options.stems.append(QUrl::fromLocalFile(info.absoluteFilePath()));
            } else {
                return QStringLiteral("stem file not found: %1").arg(arg);
            }
            continue;
        }
        const auto value = reader.valueOf(arg);
        if (!value)
            return QStringLiteral("%1 needs a value").arg(arg);
        QString error;
        if (arg == QLatin1String("-o") || arg == QLatin1String("--output")) {
            options.output = *value;
        } else if (!options.mix.takeOption(arg, *value, &error)) {
            return error;
        }
    }
    if (options.stems.isEmpty())
        return QStringLiteral("no stem files given");
    if (options.output.isEmpty())
        return QStringLiteral("no output file given (-o FILE.wav)");
    if (const QString refusal = PathChecks::destinationRefusal(options.output); !refusal.isEmpty())
        return refusal;
    for (const QUrl& stem : std::as_const(options.stems)) {
        if (DestinationCheck::isSameFile(options.output, stem.toLocalFile()))
            return QStringLiteral("the output %1 is one of the stems; choose another file")
                .arg(options.output);
    }
    return {};
}

} // namespace

int runMixCommand(const QStringList& args)
{
    MixOptions options;
    if (const QString error = parse(args, options); !error.isEmpty())
        return usageError(QStringLiteral("mix"), error);

    CliSession session;
    AppState& state = session.state();
    const StemTrackList tracks = TrackFactory::makeTracks(options.stems);
    QCoro::waitFor(state.adoptTracks(tracks));
    if (state.separator()->stage().kind() == SeparationStage::Kind::failed) {
        QTextStream(stderr) << state.separator()->stage().text() << '\n';
        return 1;
    }
    return session.exportMix(options.mix, options.output);
}
