// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/MixCommand.h"

#include "app/AppState.h"
#include "app/MixSettings.h"
#include "app/cli/CliSession.h"
#include "app/cli/PathChecks.h"
#include "app/cli/SongTimeArgument.h"
#include "app/cli/StemCommandArguments.h"
#include "app/cli/UsageError.h"
#include "audio/AudioEngine.h"
#include "audio/AudioEngineError.h"
#include "audio/MixRenderer.h"
#include "audio/PracticeControls.h"
#include "separation/SeparationEngine.h"
#include "separation/TrackFactory.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <qcorotask.h>

namespace {

// The shared stem arguments plus the shape options only this command takes.
struct MixOptions
{
    StemCommandArguments args;
    MixExportOptions shape;
};

// The command's own options: the tempo, key and range of the exported mix.
bool takeShapeOption(const QString& option, const QString& value, MixExportOptions& shape, QString* error)
{
    // Returns true for each of its own options even when the value is rejected (the reason goes
    // through *error), and false only for an option it does not know, which the caller then
    // handles.
    if (option == QLatin1String("--tempo")) {
        bool ok = false;
        const double tempo = value.toDouble(&ok);
        // The negated range test also rejects NaN, since every comparison with NaN is false.
        if (!ok || !(tempo >= PracticeControls::kMinimumTempo && tempo <= PracticeControls::kMaximumTempo))
            *error = QStringLiteral("--tempo takes a speed from 0.5 to 1.5 (1 is the original), not %1")
                         .arg(value);
        else
            shape.tempo = tempo;
        return true;
    }
    if (option == QLatin1String("--semitones")) {
        bool ok = false;
        const int semitones = value.toInt(&ok);
        if (!ok || semitones < PracticeControls::kMinimumSemitones
            || semitones > PracticeControls::kMaximumSemitones)
            *error = QStringLiteral("--semitones takes a whole number from -12 to 12, not %1").arg(value);
        else
            shape.semitones = semitones;
        return true;
    }
    if (option == QLatin1String("--start") || option == QLatin1String("--end")) {
        const std::optional<double> seconds = SongTimeArgument::parse(value);
        if (!seconds)
            *error = QStringLiteral(
                "%1 takes a time up to 24:00:00 such as 1:23.5, 1:02:03 or 83.5 (seconds), not %2")
                         .arg(option, value);
        else
            (option == QLatin1String("--start") ? shape.startSeconds : shape.endSeconds) = *seconds;
        return true;
    }
    return false;
}

// Returns an empty string on success, or the message for a usage error; the callback hands the
// argument parser the options it does not know itself.
QString parse(const QStringList& args, MixOptions& options)
{
    const QString error
        = options.args.parse(args, [&](const QString& option, const QString& value, QString* error) {
              return takeShapeOption(option, value, options.shape, error);
          });
    if (!error.isEmpty())
        return error;
    const QString& output = options.args.output;
    if (output.isEmpty())
        return QStringLiteral("no output file given (-o FILE.wav)");
    // Checked as given (never a device, a FIFO or a folder) and as the file the mix is written
    // to: a name without a known extension gets ".wav".
    if (const QString refusal = PathChecks::destinationRefusal(output); !refusal.isEmpty())
        return refusal;
    // The refusal checks the absolute path that will actually be written, after the extension
    // mapping, not only the name as typed.
    const QString written
        = MixRenderer::writtenFile(QUrl::fromLocalFile(QFileInfo(output).absoluteFilePath())).toLocalFile();
    if (const QString refusal = options.args.outputRefusal(written); !refusal.isEmpty())
        return refusal;
    const MixExportOptions& shape = options.shape;
    // The start must be strictly before the end: --start 10 --end 10 is refused.
    if (shape.startSeconds && shape.endSeconds && !(*shape.startSeconds < *shape.endSeconds))
        return QStringLiteral("--start %1 is not before --end %2")
            .arg(SongTimeArgument::format(*shape.startSeconds), SongTimeArgument::format(*shape.endSeconds));
    // Catches an end given alone that is zero, such as --end 0.
    if (shape.endSeconds && !(*shape.endSeconds > 0.0))
        return QStringLiteral("--end must be after the start of the song");
    return {};
}

// The range against the song's length, known once the stems are loaded.
QString rangeError(const MixExportOptions& shape, double length, double sampleRate)
{
    // A time given in tenths may land a fraction of a frame beyond the last one.
    const double slack = 0.5 / sampleRate;
    // At 44100 Hz the slack is 0.5/44100, about 11 microseconds, so an end rounded just past the
    // last frame still passes.
    if (shape.endSeconds && *shape.endSeconds > length + slack)
        return QStringLiteral("--end %1 is after the end of the stems (%2)")
            .arg(SongTimeArgument::format(*shape.endSeconds), SongTimeArgument::format(length));
    // A start equal to the length is refused because it would leave nothing to export.
    if (shape.startSeconds && *shape.startSeconds >= length)
        return QStringLiteral("--start %1 is not before the end of the stems (%2)")
            .arg(SongTimeArgument::format(*shape.startSeconds), SongTimeArgument::format(length));
    return {};
}

} // namespace

int runMixCommand(const QStringList& args)
{
    MixOptions options;
    // Arguments are checked before the session exists, so a usage error never creates the
    // temporary settings folder or the engine.
    if (const QString error = parse(args, options); !error.isEmpty())
        return usageError(QStringLiteral("mix"), error);

    CliSession session;
    AppState& state = session.state();
    if (!options.args.stems.load(state))
        return 1;
    const AudioEngine* engine = state.audioEngine();
    // Checked only after loading, because the length and rate come from the loaded stems.
    if (const QString error = rangeError(options.shape, engine->totalDuration(), engine->sampleRate());
        !error.isEmpty())
        return usageError(QStringLiteral("mix"), error);
    // The exit status is exportMix's: 0 when written, 1 when it failed.
    return session.exportMix(options.args.mix, options.args.output, options.shape);
}
