// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/MixCommand.h"

#include "app/AppState.h"
#include "app/MixSettings.h"
#include "app/cli/ArgumentReader.h"
#include "app/cli/CliSession.h"
#include "app/cli/PathChecks.h"
#include "app/cli/StemInputs.h"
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
    StemInputs stems;
    QString output;
    MixSettings mix;
};

QString parse(const QStringList& args, MixOptions& options)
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
        } else if (!options.mix.takeOption(arg, *value, &error)) {
            return error;
        }
    }
    if (const QString error = options.stems.check(); !error.isEmpty())
        return error;
    if (options.output.isEmpty())
        return QStringLiteral("no output file given (-o FILE.wav)");
    if (const QString refusal = PathChecks::destinationRefusal(options.output); !refusal.isEmpty())
        return refusal;
    for (const QUrl& stem : options.stems.sources()) {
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
    if (!options.stems.load(state))
        return 1;
    return session.exportMix(options.mix, options.output);
}
