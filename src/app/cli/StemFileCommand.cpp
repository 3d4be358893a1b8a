// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/StemFileCommand.h"

#include "app/AppState.h"
#include "app/MixSettings.h"
#include "app/cli/CliSession.h"
#include "app/cli/PrintableText.h"
#include "app/cli/StemCommandArguments.h"
#include "app/cli/UsageError.h"
#include "audio/AudioEngine.h"
#include "separation/SeparationEngine.h"

#include <QFileInfo>
#include <QTextStream>
#include <qcorotask.h>

namespace {

// Everything stem-file reads from its arguments: the shared stem arguments, the codec (AAC unless
// --codec says otherwise) and an optional file to take tags from.
struct StemFileOptions
{
    StemCommandArguments args;
    StemFileCodec codec = StemFileCodec::aac;
    std::optional<QUrl> tagsFrom;
};

// Returns a usage error text, or an empty string when the options are complete and the output may
// be written.
QString parse(const QStringList& args, StemFileOptions& options)
{
    const QString error
        = options.args.parse(args, [&](const QString& option, const QString& value, QString* error) {
              if (option == QLatin1String("--codec")) {
                  if (value == QLatin1String("aac"))
                      options.codec = StemFileCodec::aac;
                  else if (value == QLatin1String("alac"))
                      options.codec = StemFileCodec::alac;
                  else
                      *error = QStringLiteral("--codec takes aac or alac, not %1").arg(value);
                  // Returning true even for a bad value makes the shared parser report `error`,
                  // instead of passing the option on to the mix settings.
                  return true;
              }
              if (option == QLatin1String("--tags-from")) {
                  // --tags-from must name an existing regular file. It is kept as an absolute URL,
                  // so the output check compares full paths.
                  if (!QFileInfo(value).isFile())
                      *error = QStringLiteral("file not found: %1").arg(value);
                  else
                      options.tagsFrom = QUrl::fromLocalFile(QFileInfo(value).absoluteFilePath());
                  return true;
              }
              return false;
          });
    if (!error.isEmpty())
        return error;
    // The shared parser leaves -o optional; stem-file requires it.
    if (options.args.output.isEmpty())
        return QStringLiteral("no output file given (-o SONG.stem.m4a)");
    QList<QUrl> tagSource;
    if (options.tagsFrom)
        tagSource.append(*options.tagsFrom);
    // The tags file counts as an input here, so the output can be neither a stem nor the file the
    // tags are read from.
    return options.args.outputRefusal(QFileInfo(options.args.output).absoluteFilePath(), tagSource);
}

} // namespace

int runStemFileCommand(const QStringList& args)
{
    StemFileOptions options;
    if (const QString error = parse(args, options); !error.isEmpty())
        return usageError(QStringLiteral("stem-file"), error);

    CliSession session;
    AppState& state = session.state();
    // load prints its own reason for failing, so only the exit status is left to give here.
    if (!options.args.stems.load(state))
        return 1;
    // The mix options go onto the loaded tracks and then into the engine before the export, so
    // mute, solo and volume shape the master.
    options.args.mix.applyTo(state.loadedTracks());
    state.audioEngine()->updateMix(state.loadedTracks());
    const QString path = QFileInfo(options.args.output).absoluteFilePath();
    // Tags come from --tags-from when it is given, else from the stem file given as input. With
    // plain stems and no --tags-from, none are passed.
    const std::optional<QUrl> tags = options.tagsFrom ? options.tagsFrom : options.args.stems.stemFile();
    // waitFor blocks until the export task has ended. On failure, the separator's stage text is
    // the reason printed.
    if (!QCoro::waitFor(state.exportStemFile(QUrl::fromLocalFile(path), options.codec, tags))) {
        QTextStream(stderr) << state.separator()->stage().text() << '\n';
        return 1;
    }
    // On success the absolute path written is printed, escaped, on standard output.
    QTextStream(stdout) << PrintableText::escaped(path) << '\n';
    return 0;
}
