// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/SeparateCommand.h"

#include "app/AppState.h"
#include "app/MixSettings.h"
#include "app/cli/ArgumentReader.h"
#include "app/cli/CliSession.h"
#include "app/cli/UsageError.h"
#include "audio/AudioEngine.h"
#include "separation/SeparationEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <qcorotask.h>

namespace {

struct SeparateOptions
{
    QString input;
    QString outputFolder;
    QSet<QString> stems {QStringLiteral("vocals"), QStringLiteral("other")};
    std::optional<QString> python;
    std::optional<QString> mixFile;
    MixSettings mix;
    bool quiet = false;
    std::optional<QString> logFile;
};

// Returns a usage error text, or an empty string when the arguments are fine.
QString parse(const QStringList& args, SeparateOptions& options)
{
    ArgumentReader reader(args);
    QStringList positionals;
    while (!reader.atEnd()) {
        QString arg = reader.next();
        if (arg == QLatin1String("--quiet") || arg == QLatin1String("-q")) {
            options.quiet = true;
            continue;
        }
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            positionals.append(arg);
            continue;
        }
        const auto value = reader.valueOf(arg);
        if (!value)
            return QStringLiteral("%1 needs a value").arg(arg);
        QString error;
        if (arg == QLatin1String("-o") || arg == QLatin1String("--output")) {
            options.outputFolder = *value;
        } else if (arg == QLatin1String("--stems")) {
            const auto ids = MixSettings::parseIDs(*value, &error);
            if (!ids)
                return error;
            options.stems = *ids;
        } else if (arg == QLatin1String("--python")) {
            options.python = *value;
        } else if (arg == QLatin1String("--mix")) {
            options.mixFile = *value;
        } else if (arg == QLatin1String("--log")) {
            options.logFile = *value;
        } else if (!options.mix.takeOption(arg, *value, &error)) {
            return error;
        }
    }
    if (positionals.isEmpty())
        return QStringLiteral("no INPUT file given");
    if (positionals.size() > 1)
        return QStringLiteral("one INPUT file only (got %1)").arg(positionals.size());
    options.input = positionals.first();
    if (!QFileInfo(options.input).isFile())
        return QStringLiteral("input file not found: %1").arg(options.input);
    if (options.outputFolder.isEmpty())
        return QStringLiteral("no output folder given (-o FOLDER)");
    if (QFileInfo(options.outputFolder).exists() && !QFileInfo(options.outputFolder).isDir())
        return QStringLiteral("not a folder: %1").arg(options.outputFolder);
    return {};
}

} // namespace

int runSeparateCommand(const QStringList& args)
{
    SeparateOptions options;
    if (const QString error = parse(args, options); !error.isEmpty())
        return usageError(QStringLiteral("separate"), error);

    CliSession session;
    if (!session.openLog(options.logFile, options.quiet))
        return usageError(
            QStringLiteral("separate"), QStringLiteral("cannot write the log file %1").arg(*options.logFile));
    AppState& state = session.state();
    if (options.python) {
        state.separator()->setPythonOverridePath(QFileInfo(*options.python).absoluteFilePath());
        state.separator()->setCachedPythonPath(std::nullopt);
    }
    state.loadInputFile(QUrl::fromLocalFile(QFileInfo(options.input).absoluteFilePath()));
    state.setOutputFolder(QUrl::fromLocalFile(QFileInfo(options.outputFolder).absoluteFilePath()));
    state.setSelectedCategoryIDs(options.stems);

    session.showProgress(!options.quiet);
    session.cancelOnInterrupt();
    QCoro::waitFor(state.startSeparation());
    session.finishProgress();

    const SeparationStage stage = state.separator()->stage();
    if (session.wasInterrupted() || stage.kind() == SeparationStage::Kind::cancelled)
        return 130;
    if (stage.kind() == SeparationStage::Kind::failed) {
        QTextStream(stderr) << stage.text() << '\n';
        return 1;
    }
    if (state.loadedTracks().isEmpty()) {
        QTextStream(stderr) << "The separation finished without writing any stem file. Check the log.\n";
        return 1;
    }

    QTextStream out(stdout);
    for (const StemTrackPtr& track : state.loadedTracks())
        out << track->fileURL().toLocalFile() << '\n';
    out.flush();

    if (options.mixFile)
        return session.exportMix(options.mix, *options.mixFile);
    return 0;
}
