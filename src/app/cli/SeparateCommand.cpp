// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/SeparateCommand.h"

#include "app/AppState.h"
#include "app/BatchPlan.h"
#include "app/MixSettings.h"
#include "app/SongManifest.h"
#include "app/StageTitle.h"
#include "app/cli/ArgumentReader.h"
#include "app/cli/BatchProgress.h"
#include "app/cli/CliSession.h"
#include "app/cli/PathChecks.h"
#include "app/cli/PrintableText.h"
#include "app/cli/SongSeparation.h"
#include "app/cli/UsageError.h"
#include "audio/MixRenderer.h"
#include "model/AudioFileProbe.h"
#include "model/DestinationCheck.h"
#include "model/SeparationRequest.h"
#include "separation/BuiltInSeparator.h"
#include "separation/SeparationEngine.h"
#include "separation/TrackFactory.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>
#include <qcorotask.h>
#include <unistd.h>
#include <vector>

namespace {

// Options gathered by parse. An optional member stays empty when its flag is absent, so
// runSeparateCommand overrides only the engine settings that were actually given.
struct SeparateOptions
{
    QStringList inputs;
    QString outputFolder;
    // Default stem selection. A --stems value replaces the whole set rather than adding to it.
    QSet<QString> stems {QStringLiteral("vocals"), QStringLiteral("other")};
    std::optional<QString> python;
    std::optional<SeparationEngineKind> engine;
    std::optional<SeparationQuality> quality;
    // Keyed by the first part of each parsed --model value. A second --model with the same key
    // overwrites the earlier one, since QMap::insert replaces.
    QMap<QString, QString> modelChoices;
    std::optional<QString> device;
    std::optional<StemFormat> format;
    QString precision; // empty = the engine's own (auto)
    std::optional<QString> mixFile;
    MixSettings mix;
    bool quiet = false;
    std::optional<QString> logFile;
    bool recursive = false;
    bool force = false;
    bool list = false;
    // Passed to BatchPlan::shard to keep only part of the song list.
    BatchShard shard;
    // parse keeps this within 1 to 64, and runBatch further caps it at the number of songs left to
    // separate.
    int jobs = 1;
};

// Returns a usage error text, or an empty string when the arguments are fine.
QString parse(const QStringList& args, SeparateOptions& options)
{
    // Arguments are read in order. valueOf takes the next argument as the value of an option, or
    // nothing when none follows.
    ArgumentReader reader(args);
    while (!reader.atEnd()) {
        QString arg = reader.next();
        // Flags without a value are handled before valueOf, so they never consume the following
        // argument.
        if (arg == QLatin1String("--quiet") || arg == QLatin1String("-q")) {
            options.quiet = true;
            continue;
        }
        if (arg == QLatin1String("--recursive") || arg == QLatin1String("-r")) {
            options.recursive = true;
            continue;
        }
        if (arg == QLatin1String("--force")) {
            options.force = true;
            continue;
        }
        if (arg == QLatin1String("--list")) {
            options.list = true;
            continue;
        }
        // A lone "-" is taken as an input name, not as an option.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            options.inputs.append(arg);
            continue;
        }
        // Every other dashed argument is taken to need a value, even an unknown one. Unknown ones
        // get their value first and are then offered to the mix settings at the end of the chain.
        const auto value = reader.valueOf(arg);
        if (!value)
            return QStringLiteral("%1 needs a value").arg(arg);
        // Filled by the parse helpers that take &error, and returned to the caller unchanged.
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
        } else if (arg == QLatin1String("--engine")) {
            options.engine = BuiltInSeparator::parseEngine(*value);
            if (!options.engine)
                return QStringLiteral("--engine takes builtin or python (got %1)").arg(*value);
        } else if (arg == QLatin1String("--quality")) {
            options.quality = BuiltInSeparator::parseQuality(*value);
            if (!options.quality)
                return QStringLiteral("--quality takes standard, high or best (got %1)").arg(*value);
        } else if (arg == QLatin1String("--model")) {
            const auto stemModel = RecipeChoice::parseStemModel(*value, &error);
            if (!stemModel)
                return QStringLiteral("--model: ") + error;
            // Several --model arguments add up, one entry per key.
            options.modelChoices.insert(stemModel->first, stemModel->second.text());
        } else if (arg == QLatin1String("--device")) {
            // Only the names in SeparationEngine::devices() pass.
            if (!SeparationEngine::devices().contains(*value))
                return QStringLiteral("--device wants auto, cpu or cuda (got %1)").arg(*value);
            options.device = *value;
        } else if (arg == QLatin1String("--format")) {
            options.format = StemFormats::fromRawValue(*value);
            if (!options.format)
                return QStringLiteral("--format takes wav16, wav24 or flac, not %1").arg(*value);
        } else if (arg == QLatin1String("--precision")) {
            // Only these three spellings pass. "auto" is stored and later set on the engine,
            // whereas an omitted --precision leaves the string empty and the engine's precision
            // untouched.
            if (*value != QLatin1String("auto") && *value != QLatin1String("float32")
                && *value != QLatin1String("bfloat16"))
                return QStringLiteral("--precision takes auto, float32 or bfloat16 (got %1)").arg(*value);
            options.precision = *value;
        } else if (arg == QLatin1String("--mix")) {
            options.mixFile = *value;
        } else if (arg == QLatin1String("--log")) {
            options.logFile = *value;
        } else if (arg == QLatin1String("--shard")) {
            const auto shard = BatchShard::parse(*value, &error);
            if (!shard)
                return error;
            options.shard = *shard;
        } else if (arg == QLatin1String("--jobs") || arg == QLatin1String("-j")) {
            bool ok = false;
            // toInt fails on text such as "4x", leaving ok false. "0" and "65" parse but are
            // outside the range.
            options.jobs = value->toInt(&ok);
            if (!ok || options.jobs < 1 || options.jobs > 64)
                return QStringLiteral("--jobs wants a number from 1 to 64 (got %1)").arg(*value);
        } else if (!options.mix.takeOption(arg, *value, &error)) {
            return error;
        }
    }
    // These checks come after the loop because options may appear in any order around the inputs.
    if (options.inputs.isEmpty())
        return QStringLiteral("no INPUT file given");
    if (options.outputFolder.isEmpty())
        return QStringLiteral("no output folder given (-o FOLDER)");
    // A folder that does not exist yet is accepted. Only an existing path that is not a folder is
    // refused.
    if (QFileInfo(options.outputFolder).exists() && !QFileInfo(options.outputFolder).isDir())
        return QStringLiteral("not a folder: %1").arg(options.outputFolder);
    // --mix renders the stems of one song, so it needs exactly one input that is an existing file.
    // A folder input is refused even if it holds a single song.
    if (options.mixFile && (options.inputs.size() != 1 || !QFileInfo(options.inputs.first()).isFile()))
        return QStringLiteral("--mix needs exactly one INPUT file");
    // The interpreter path is checked here, so a bad one is a usage error before any input is
    // collected.
    if (options.python) {
        if (const QString refusal = PathChecks::executableRefusal(*options.python); !refusal.isEmpty())
            return refusal;
    }
    // An empty string tells the caller that parsing succeeded.
    return {};
}

// The file the mix is written to: a name without a known extension gets ".wav".
QString writtenMix(const QString& mixFile)
{
    // Made absolute before MixRenderer::writtenFile adds any extension, so the result can be
    // compared with the absolute stem and input paths.
    return MixRenderer::writtenFile(QUrl::fromLocalFile(QFileInfo(mixFile).absoluteFilePath())).toLocalFile();
}

// The mix and the log must not replace an input, a stem file the run may write or each other.
QString checkOutputs(const SeparateOptions& options, const QList<BatchSong>& songs, const QStringList& stems)
{
    // Absolute, so that the stem paths built below compare against full paths.
    const QString outputFolder = QFileInfo(options.outputFolder).absoluteFilePath();
    struct Output
    {
        // Refers either to the local mix path or to the log option; both outlive the loop that
        // reads them.
        const std::optional<QString>& path;
        const char* what;
    };
    if (options.mixFile) {
        // The mix path as typed is checked as a destination before its extended form is checked in
        // the loop.
        if (const QString refusal = PathChecks::destinationRefusal(*options.mixFile); !refusal.isEmpty())
            return refusal;
    }
    const std::optional<QString> mix
        = options.mixFile ? std::optional(writtenMix(*options.mixFile)) : std::nullopt;
    // The written mix name is what gets compared. For example, a mix given as FOLDER/<song
    // folder>/vocals is checked as vocals.wav and refused when vocals is a selected stem.
    const Output outputs[] = {{mix, "mix"}, {options.logFile, "log"}};
    for (const Output& output : outputs) {
        if (!output.path)
            continue;
        const QString& path = *output.path;
        if (const QString refusal = PathChecks::destinationRefusal(path); !refusal.isEmpty())
            return refusal;
        for (const BatchSong& song : songs) {
            if (DestinationCheck::isSameFile(path, song.input))
                return QStringLiteral("the %1 file %2 is the input file; choose another file")
                    .arg(output.what, path);
            const QDir folder(QDir(outputFolder).filePath(song.folderName));
            // Every stem id plus "accompaniment" is checked in every format. The stem format is
            // only overridden later in runSeparateCommand, so all formats are covered whichever
            // one the run ends up using.
            for (const QString& id : stems + QStringList {QStringLiteral("accompaniment")}) {
                for (StemFormat format : StemFormats::allCases()) {
                    if (DestinationCheck::isSameFile(
                            path, folder.filePath(id + StemFormats::fileExtension(format))))
                        return QStringLiteral(
                            "the %1 file %2 is a stem file of this run; choose another file")
                            .arg(output.what, path);
                }
            }
        }
    }
    // The mix and the log are compared with each other last, after each has passed the checks
    // against inputs and stems.
    if (mix && options.logFile && DestinationCheck::isSameFile(*mix, *options.logFile))
        return QStringLiteral("the log file %1 is the mix file; choose another file").arg(*options.logFile);
    return {};
}

// Ids in the order SeparationRequest::categoriesFor gives them. These ids name the stem files and
// are the stems the manifest check compares.
QStringList stemIDs(const QSet<QString>& selection)
{
    QStringList ids;
    for (const StemCategory& category : SeparationRequest::categoriesFor(selection))
        ids.append(category.id);
    return ids;
}

// The model a finished song must have been made with to be skipped: the built-in engine's
// recipe for the stems, quality and model choices, so --quality high redoes songs of the
// standard model and a changed recipe redoes the songs made by the old one. The
// Python engine's model depends on the packages of its interpreter, so any recorded one is taken;
// which engine made a song does not matter by itself.
std::optional<QString> expectedModel(const SeparationEngine& engine, const QSet<QString>& stems)
{
    if (engine.engineKind() != SeparationEngineKind::builtIn)
        return std::nullopt;
    // The request is built with empty URLs only to carry the stem set. The recipe key also takes
    // the engine's recipe choice and models directory.
    return BuiltInSeparator::recipeKey(SeparationRequest::make(QUrl(), QUrl(), stems), engine.recipeChoice(),
        engine.environment().modelsDirectory);
}

QString songName(const BatchSong& song)
{
    // The display name is the section of the folder name after the fixed prefix.
    return song.folderName.section(QStringLiteral("VELA Divud — "), 1);
}

BatchProgress::Mode progressMode(const SeparateOptions& options, const CliSession& session)
{
    // --quiet comes before any terminal check.
    if (options.quiet)
        return BatchProgress::Mode::off;
    if (::isatty(STDERR_FILENO))
        return BatchProgress::Mode::terminal;
    // When stderr is not a terminal, the mode is results when the session's log also goes to
    // stderr and plain otherwise.
    return session.logsToStderr() ? BatchProgress::Mode::results : BatchProgress::Mode::plain;
}

QString indented(const QString& text)
{
    // Every line, the first included, gets two spaces, so an empty text becomes two spaces.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line.prepend(QStringLiteral("  "));
    return lines.join(QLatin1Char('\n'));
}

void printSummary(const QList<BatchSong>& songs, const std::vector<SongOutcome>& outcomes)
{
    // The width starts at 4, the length of the "Song" header, so the header column never gets
    // narrower than its title.
    qsizetype width = 4;
    for (const BatchSong& song : songs)
        width = std::max(width, songName(song).size());
    QTextStream err(stderr);
    err << '\n' << QStringLiteral("Song").leftJustified(width + 2) << "Result       Stems  Seconds\n";
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const SongOutcome& outcome = outcomes[i];
        // Skipped and not-started songs ran no separation, so they show a dash instead of seconds.
        const bool timed = outcome.result != SongOutcome::Result::skipped
            && outcome.result != SongOutcome::Result::notStarted;
        // The outcome index doubles as the song index, since runSeparateCommand sizes outcomes to
        // one per song in the same order.
        err << songName(songs[qsizetype(i)]).leftJustified(width + 2)
            << outcome.resultText().leftJustified(11)
            << QString::number(outcome.files.size()).rightJustified(6)
            << (timed ? QString::number(outcome.seconds, 'f', 1) : QStringLiteral("–")).rightJustified(9)
            << '\n';
    }
    err.flush();
}

// The whole batch, songs in order, `jobs` at a time. Fills `outcomes`; prints each song's stem
// files on standard output as it ends.
void runBatch(CliSession& session, const SeparateOptions& options, const QList<BatchSong>& songs,
    const QStringList& stems, std::vector<SongOutcome>& outcomes)
{
    const QString outputFolder = QFileInfo(options.outputFolder).absoluteFilePath();
    // In a batch, each song gets a progress line and a log prefix. A lone song reports its failure
    // straight to stderr instead.
    const bool batch = songs.size() > 1;
    BatchProgress progress(progressMode(options, session), batch);
    QTextStream out(stdout);

    // Songs finished by an earlier run are skipped; unreadable files fail before any model loads.
    const std::optional<QString> model = expectedModel(*session.state().separator(), options.stems);
    std::vector<std::size_t> todo;
    std::vector<double> audioSeconds(outcomes.size(), 0.0);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const BatchSong& song = songs[qsizetype(i)];
        const QString folder = QDir(outputFolder).filePath(song.folderName);
        // --force yields nullopt, so no song is skipped. Otherwise, a file list from finishedFiles
        // marks the song as already done.
        if (const auto files = options.force ? std::nullopt
                                             : SongManifest::finishedFiles(folder, song.input, stems,
                                                 session.state().separator()->stemFormat(), model)) {
            outcomes[i].result = SongOutcome::Result::skipped;
            outcomes[i].files = *files;
            progress.note(
                songName(song) + QStringLiteral(": already separated, skipped (--force separates it again)"));
            // A skipped song's stem files are printed too, so standard output lists the stems of
            // every finished song, old or new.
            for (const QString& file : *files)
                out << PrintableText::escaped(file) << '\n';
            continue;
        }
        const auto facts = AudioFileProbe::read(song.input);
        // A rate of zero or less would make the duration below meaningless. Such songs fail here,
        // before any engine starts.
        if (!facts || facts->sampleRate <= 0) {
            outcomes[i].result = SongOutcome::Result::failed;
            outcomes[i].failure = QStringLiteral("Could not read the audio file: ") + song.input;
            if (batch)
                progress.note(QStringLiteral("✗ ") + songName(song) + QStringLiteral(" failed:\n")
                    + indented(outcomes[i].failure));
            else
                QTextStream(stderr) << outcomes[i].failure << '\n';
            continue;
        }
        // For example, 13,230,000 frames at 44,100 Hz give 300 seconds. This value feeds only the
        // time-left estimate.
        audioSeconds[i] = double(facts->frames) / facts->sampleRate;
        todo.push_back(i);
    }
    out.flush();

    // One engine per concurrent song; the state's own engine is the first, so its settings,
    // its log and its cancel on Ctrl-C apply as for a single song.
    SeparationEngine* first = session.state().separator();
    std::vector<SeparationEngine*> engines {first};
    // For example, --jobs 4 with 2 songs to do gives 2 slots. With no songs to do it still gives
    // 1, the state's own engine.
    const int jobs
        = int(std::min<std::size_t>(std::size_t(options.jobs), std::max<std::size_t>(todo.size(), 1)));
    for (int slot = 1; slot < jobs; ++slot) {
        // Each extra engine copies the first engine's settings after runSeparateCommand has
        // applied its overrides, so every slot separates alike.
        auto* engine = new SeparationEngine(&session);
        engine->setPythonOverridePath(first->pythonOverridePath());
        engine->setEngineKind(first->engineKind());
        engine->setQuality(first->quality());
        engine->setModelChoices(first->modelChoices());
        engine->setDevice(first->device());
        engine->setStemFormat(first->stemFormat());
        engine->setPrecision(first->precision());
        // The session follows the extra engine's log as it does the first one's.
        session.followLog(engine);
        engines.push_back(engine);
    }
    // The built-in program stays running from song to song: one model load per engine.
    const bool manySongs = todo.size() > 1;
    for (SeparationEngine* engine : engines)
        engine->setKeepsSeparatorRunning(manySongs);
    // The connection below ends when this object is destroyed at return, so the lambda's reference
    // to the local engines never outlives them.
    const QObject context;
    // Cancelling starts at slot 1 because the first engine is cancelled through the session
    // already.
    QObject::connect(&session, &CliSession::interrupted, &context, [&engines] {
        for (std::size_t slot = 1; slot < engines.size(); ++slot)
            engines[slot]->cancel();
    });

    // next, started, doneAudio and doneSeconds are shared by all workers. The workers are
    // coroutines on the main thread, so they change these only between awaits.
    std::size_t next = 0;
    int started = 0;
    double doneAudio = 0;
    double doneSeconds = 0;
    // The estimate is remaining audio times work seconds per audio second, divided by jobs. For
    // example, 600 s of audio done in 300 s of work gives 0.5, so 1200 s left over 2 jobs shows
    // 300 s.
    auto overallLine = [&](std::size_t justStarted) {
        QString line = QStringLiteral("song %1 of %2").arg(started).arg(todo.size());
        if (doneAudio > 0) {
            // Seconds of work per second of audio so far, over the audio not yet finished.
            double remaining = 0;
            // A running song's outcome is stored only when it ends, so songs still in progress
            // count as remaining along with those not started.
            for (std::size_t k = 0; k < todo.size(); ++k) {
                const SongOutcome::Result result = outcomes[todo[k]].result;
                if (result == SongOutcome::Result::notStarted || todo[k] == justStarted)
                    remaining += audioSeconds[todo[k]];
            }
            line += QStringLiteral(", ") + BatchProgress::duration(remaining * doneSeconds / doneAudio / jobs)
                + QStringLiteral(" left");
        }
        return line;
    };

    // Each slot keeps taking the next song from the shared list until the list ends or an
    // interrupt arrives. Faster slots therefore take more songs, but songs start in list order.
    auto worker = [&](int slot) -> QCoro::Task<> {
        SeparationEngine* engine = engines[std::size_t(slot)];
        // The stage connections end when this coroutine finishes.
        QObject context;
        auto showStage = [&progress, engine, slot] {
            const SeparationStage stage = engine->stage();
            // A bar value is shown only for the working stages and for complete, which shows 1.0.
            // Any other stage passes -1.0.
            const bool running = stage.kind() == SeparationStage::Kind::loadingModel
                || stage.kind() == SeparationStage::Kind::processingAudio
                || stage.kind() == SeparationStage::Kind::savingFiles
                || stage.kind() == SeparationStage::Kind::buildingOther;
            const double value
                = stage.kind() == SeparationStage::Kind::complete ? 1.0 : engine->progressValue();
            progress.songStage(slot, StageTitle::title(stage, false, Language::english),
                running || stage.kind() == SeparationStage::Kind::complete ? value : -1.0);
        };
        QObject::connect(engine, &SeparationEngine::stageChanged, &context, showStage);
        QObject::connect(engine, &SeparationEngine::progressValueChanged, &context, showStage);

        while (next < todo.size() && !session.wasInterrupted()) {
            // next is advanced before the await, so another worker resuming in the meantime takes
            // the following song.
            const std::size_t index = todo[next++];
            const BatchSong& song = songs[qsizetype(index)];
            ++started;
            // The prefix tells apart log lines from engines running at the same time.
            if (batch)
                session.setLogPrefix(engine, QStringLiteral("[") + songName(song) + QStringLiteral("] "));
            progress.songStarted(slot, songName(song), overallLine(index));
            SongOutcome outcome = co_await separateSong(*engine, song, outputFolder, stems);
            // Only songs separated now feed the rate; failed and cancelled ones add neither audio
            // nor time.
            if (outcome.result == SongOutcome::Result::done) {
                doneAudio += audioSeconds[index];
                doneSeconds += outcome.seconds;
                for (const QString& file : std::as_const(outcome.files))
                    out << PrintableText::escaped(file) << '\n';
                out.flush();
            }
            QString line;
            // A lone failed song gets an empty progress line because its text goes to stderr
            // below.
            if (outcome.result == SongOutcome::Result::failed) {
                line = batch ? QStringLiteral("✗ ") + songName(song) + QStringLiteral(" failed:\n")
                        + indented(outcome.failure)
                             : QString();
            } else if (batch) {
                line = (outcome.result == SongOutcome::Result::done ? QStringLiteral("✓ ")
                                                                    : QStringLiteral("✗ "))
                    + songName(song) + QStringLiteral(": ") + outcome.resultText()
                    + QStringLiteral(" (%1 stems, %2 s)")
                          .arg(outcome.files.size())
                          .arg(outcome.seconds, 0, 'f', 1);
            }
            progress.songFinished(slot, line);
            // A single song's failure text is the command's own error output, even with --quiet.
            if (!batch && outcome.result == SongOutcome::Result::failed)
                QTextStream(stderr) << outcome.failure << '\n';
            // Stored at the song's own index, so the summary keeps input order whatever order the
            // songs finish in.
            outcomes[index] = std::move(outcome);
        }
    };

    std::vector<QCoro::Task<>> running;
    // All workers are started before any wait. waitFor runs an event loop, so while the first task
    // is awaited, the others keep going.
    for (int slot = 0; slot < jobs; ++slot)
        running.push_back(worker(slot));
    for (QCoro::Task<>& task : running)
        QCoro::waitFor(std::move(task));
    // Turned off once every worker has ended, since the batch is over.
    for (SeparationEngine* engine : engines)
        engine->setKeepsSeparatorRunning(false);
    progress.finish();
}

} // namespace

int runSeparateCommand(const QStringList& args)
{
    SeparateOptions options;
    // Usage errors go through usageError, which the header gives as exit status 2.
    if (const QString error = parse(args, options); !error.isEmpty())
        return usageError(QStringLiteral("separate"), error);

    QString error;
    const auto inputs
        = BatchPlan::collectInputs(options.inputs, options.recursive, options.outputFolder, &error);
    if (!inputs)
        return usageError(QStringLiteral("separate"), error);
    // Inputs that yield no audio files are a usage error naming the inputs as given.
    if (inputs->isEmpty())
        return usageError(QStringLiteral("separate"),
            QStringLiteral("no audio files in %1").arg(options.inputs.join(QStringLiteral(", "))));
    // Folder names are assigned over all inputs before the shard keeps its part.
    const QList<BatchSong> songs = BatchPlan::shard(BatchPlan::assignFolders(*inputs), options.shard);
    const QStringList stems = stemIDs(options.stems);
    const QString outputFolder = QFileInfo(options.outputFolder).absoluteFilePath();
    // Destinations are checked before the session is created, so a refused mix or log stops the
    // command before any separation starts.
    if (const QString refusal = checkOutputs(options, songs, stems); !refusal.isEmpty())
        return usageError(QStringLiteral("separate"), refusal);

    CliSession session;
    // The overrides below go onto the state's engine. --python alone switches to the Python
    // engine, while --engine builtin together with --python keeps the built-in one.
    AppState& state = session.state();
    // For this run only: the settings are not changed. An interpreter given on the command line
    // means the Python engine unless --engine says otherwise.
    if (options.engine || options.python)
        state.separator()->setEngineKind(options.engine.value_or(SeparationEngineKind::python));
    if (options.quality)
        state.separator()->setQuality(*options.quality);
    // Choices on the command line replace the stored ones, at any quality.
    if (!options.modelChoices.isEmpty())
        state.separator()->setModelChoices(options.modelChoices);
    if (options.format)
        state.separator()->setStemFormat(*options.format);
    // An empty string means no --precision was given.
    if (!options.precision.isEmpty())
        state.separator()->setPrecision(options.precision);
    // What the run would do, with the format and model it would use.
    if (options.list) {
        // --list applies the same finished-song test as runBatch, but returns before the
        // interpreter, device, log and interrupt setup. It prints one tab-separated line per song.
        QTextStream out(stdout);
        for (const BatchSong& song : songs) {
            const QString folder = QDir(outputFolder).filePath(song.folderName);
            // Under --force, every song is listed as "separate".
            const bool finished = !options.force
                && SongManifest::finishedFiles(folder, song.input, stems, state.separator()->stemFormat(),
                    expectedModel(*state.separator(), options.stems));
            out << (finished ? "skip" : "separate") << '\t' << PrintableText::escaped(song.input) << '\t'
                << PrintableText::escaped(folder) << '\n';
        }
        return 0;
    }

    if (options.python) {
        // Stored as an absolute path, with the cached interpreter path reset to nothing alongside
        // it.
        state.separator()->setPythonOverridePath(QFileInfo(*options.python).absoluteFilePath());
        state.separator()->setCachedPythonPath(std::nullopt);
    }
    if (options.device)
        state.separator()->setDevice(*options.device);
    // Every failure of openLog is reported as a log file that cannot be written.
    if (!session.openLog(options.logFile, options.quiet))
        return usageError(
            QStringLiteral("separate"), QStringLiteral("cannot write the log file %1").arg(*options.logFile));
    // From here on, Ctrl-C cancels the running separation. Everything before this exits without
    // starting any.
    session.cancelOnInterrupt();

    // One outcome per song, all notStarted until runBatch fills them. Songs never reached before
    // an interrupt stay that way.
    std::vector<SongOutcome> outcomes(std::size_t(songs.size()));
    runBatch(session, options, songs, stems, outcomes);

    // The summary table appears only for batches and never with --quiet.
    if (songs.size() > 1 && !options.quiet)
        printSummary(songs, outcomes);
    // An interrupt takes precedence over failures: the status is 130 even when some songs failed.
    if (session.wasInterrupted())
        return 130;
    bool anyFailed = false;
    // Not started and cancelled count as failures here, alongside failed.
    for (const SongOutcome& outcome : outcomes)
        anyFailed = anyFailed
            || (outcome.result != SongOutcome::Result::done
                && outcome.result != SongOutcome::Result::skipped);
    if (anyFailed)
        return 1;

    // parse allows --mix only with one input file, so the front outcome is that song. Skipped
    // songs carry files too, so the mix can use stems from an earlier run.
    if (options.mixFile && !outcomes.empty()) {
        // The stems are known by now: the mix must not take the place of one of them.
        for (const QString& file : std::as_const(outcomes.front().files)) {
            // The actual stem paths are known now, so the written mix name is checked against each
            // of them.
            if (DestinationCheck::isSameFile(writtenMix(*options.mixFile), file))
                return usageError(QStringLiteral("separate"),
                    QStringLiteral("the mix file %1 is a stem file of this run; choose another file")
                        .arg(*options.mixFile));
        }
        QList<QUrl> urls;
        for (const QString& file : std::as_const(outcomes.front().files))
            urls.append(QUrl::fromLocalFile(file));
        // The stems are loaded as tracks into the state. A failure while loading shows up as the
        // separator's failed stage.
        QCoro::waitFor(state.adoptTracks(TrackFactory::makeTracks(urls)));
        if (state.separator()->stage().kind() == SeparationStage::Kind::failed) {
            QTextStream(stderr) << state.separator()->stage().text() << '\n';
            return 1;
        }
        // exportMix's return value becomes the exit status.
        return session.exportMix(options.mix, *options.mixFile);
    }
    return 0;
}
