// SPDX-License-Identifier: GPL-3.0-or-later
// The headless command line: every command runs the same core as the desktop application.
#include "app/AboutText.h"
#include "app/cli/BackendCommands.h"
#include "app/cli/MixCommand.h"
#include "app/cli/ModelsCommand.h"
#include "app/cli/PathChecks.h"
#include "app/cli/ProbeCommand.h"
#include "app/cli/SeparateCommand.h"
#include "app/cli/StemFileCommand.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// The text --help prints. As a raw string it prints exactly as laid out. It is decoded as UTF-8
// when printed because it holds non-ASCII characters such as the dash in the folder name and the
// multiplication sign. It documents the exit statuses 0, 1, 2 and 130. Of these, main itself only
// gives 0 for help and version and 2 for usage errors; the commands give the rest.
const char* const kHelp = R"(usage: vela-divud-cli COMMAND [ARGS...]

Commands:
  separate INPUT... -o FOLDER  split each INPUT into stems in FOLDER/VELA Divud — NAME/ (a
                               folder INPUT means the audio files in it; a second song of the
                               same name gets the folder NAME (2)). A song whose folder holds a
                               finished separation with the same stems is skipped (with the
                               built-in engine also the same model, so --quality high redoes
                               standard ones). The built-in engine loads its model once per
                               batch (once per job).
    --stems ID,ID...           stem kinds to produce (default: vocals; "other" is always added)
    --format wav16|wav24|flac  the stem files' format (default: the application's setting)
    --precision auto|float32|bfloat16
                               built-in engine: number format of the model's matrix work;
                               bfloat16 is faster on CPUs with AVX512-BF16 or AMX (default: auto)
    --recursive, -r            also take the audio files in the folders' subfolders
    --force                    separate songs again even when they are finished
    --shard K/N                do only every N-th song, starting at song K (0 <= K < N), so
                               that N machines share one list of songs and one output folder
    --list                     print what this run would do (separate or skip, input, folder)
    --jobs N, -j N             separate N songs at once (default 1). One separation already
                               uses every core it can, so more helps only on machines with
                               many cores (or a GPU) and memory for that many songs at once
    --engine builtin|python    the built-in separator (default, no Python needed; the first
                               run downloads the model, about 80 MB) or the user's Python
    --quality standard|high|best
                               built-in engine: htdemucs; htdemucs_ft (about 4× slower);
                               or every stem from the model made for it, chained (slow:
                               several times the song's length; "other" is then the song
                               minus the other stems). Guitar and piano use htdemucs_6s
    --model STEM=NAME[+NAME...]
                               built-in engine: make STEM with this model, or with the
                               average of several (NAME:WEIGHT weighs one); repeatable
    --python PATH              the Python 3 to run the separation with (this run only;
                               implies --engine python)
    --device auto|cpu|cuda     where the Python engine runs the model (default: the setting,
                               auto: a GPU when the Python's torch has one)
    --mix FILE.wav             also export the audible mix as 24-bit WAV (one INPUT file only)
    --mute ID,...              silence these stems in the mix
    --solo ID,...              hear only these stems in the mix
    --volume ID=V,...          stem volume in the mix, from 0 to 1
    --quiet                    no status line and no log on standard error
    --log FILE                 write the separation log to FILE
  mix STEM.wav...|FOLDER|SONG.stem.m4a -o FILE.wav
                               re-mix stems separated earlier (a folder means its .wav and
                               .flac files, a stem file its four stems)
    --mute, --solo, --volume   as for separate
    --tempo T                  play the mix at T times its speed, keeping its pitch (0.5 to 1.5)
    --semitones N              transpose the mix by N semitones (-12 to 12), keeping its length
    --start TIME, --end TIME   export only this part of the song (1:23.5, 1:02:03 or seconds)
  stem-file STEM.wav...|FOLDER|SONG.stem.m4a -o SONG.stem.m4a
                               write a stem file for DJ software: the mix as master, then
                               drums, bass, other and vocals
    --codec aac|alac           AAC at 256 kbit/s (default) or lossless
    --tags-from FILE           take title and artist from FILE (default: the stem file given)
    --mute, --solo, --volume   as for separate (they shape the master)
  probe [--json] FILE...       show sample rate, channels and duration of audio files
  backends [--python PATH]     the built-in engine and its downloaded models; a Python 3 and
                               the separation libraries it has
  models [list]                the built-in engine's models: stems they make, size, licence,
                               downloaded or not, recorded checksum, speed measured here
  models download NAME...      download models now (see models list for the names)
  models download --quality Q  download every model quality Q uses (standard, high, best)
  models remove NAME           delete a downloaded model
  install-backend              install Demucs into a private Python environment
    --base-python PATH         the Python 3 to build the environment from
  --help                       show this help
  --version                    show the version

Stem ids: vocals, lead_vocals, bg_vocals, vocal_fx, drums, kick, snare, toms, cymbals, bass,
guitar, piano, other.
Exit status: 0 success, 1 failure (of any song; the others still run), 2 usage error,
130 interrupted (the current songs are cancelled and removed, finished ones are kept).
)";

} // namespace

// Checks the raw arguments, then dispatches on the first argument. Each command gets the arguments
// after its name and returns its own exit status.
int main(int argc, char** argv)
{
    // These are the same organisation and application names the desktop main sets. A default
    // QSettings in either program therefore names the same settings, which is what "the
    // application's setting" in the help refers to.
    QCoreApplication::setOrganizationName(QStringLiteral("VELA"));
    QCoreApplication::setApplicationName(QStringLiteral("VELA Divud"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELA_VERSION));
    // A QCoreApplication, with no GUI, so the commands run without a display.
    QCoreApplication app(argc, argv);
    // Qt turns bytes that are not UTF-8 into replacement characters; a name changed that way names
    // another file, so such an argument is refused rather than used.
    if (const QString invalid = PathChecks::invalidArgument(argc, argv); !invalid.isEmpty()) {
        QTextStream(stderr) << "vela-divud-cli: " << invalid << '\n';
        // Exit status 2, as usageError gives for a usage error.
        return 2;
    }
    // arguments() starts with the program itself, which mid(1) drops.
    const QStringList args = app.arguments().mid(1);
    // value(0) gives an empty string when no argument was given, which the final message reports
    // as "no command given".
    const QString command = args.value(0);
    const QStringList rest = args.mid(1);

    // Only the first argument is matched here. "separate --help" reaches the separate command, not
    // this help.
    if (command == QLatin1String("--help") || command == QLatin1String("-h")
        || command == QLatin1String("help")) {
        QTextStream(stdout) << QString::fromUtf8(kHelp);
        return 0;
    }
    if (command == QLatin1String("--version")) {
        // The first line stays "vela-divud-cli VERSION" for scripts that read it.
        QTextStream(stdout) << "vela-divud-cli " << VELA_VERSION << '\n'
                            << AboutText::text().section(QLatin1Char('\n'), 3) << '\n';
        return 0;
    }
    // A command name is matched exactly and only in first place; options placed before it make it
    // unknown.
    if (command == QLatin1String("separate"))
        return runSeparateCommand(rest);
    if (command == QLatin1String("mix"))
        return runMixCommand(rest);
    if (command == QLatin1String("stem-file"))
        return runStemFileCommand(rest);
    if (command == QLatin1String("probe"))
        return runProbeCommand(rest);
    if (command == QLatin1String("backends"))
        return runBackendsCommand(rest);
    if (command == QLatin1String("models"))
        return runModelsCommand(rest);
    if (command == QLatin1String("install-backend"))
        return runInstallBackendCommand(rest);
    // A missing or unknown command ends with a pointer to --help and the usage status 2.
    QTextStream(stderr) << (command.isEmpty() ? QStringLiteral("vela-divud-cli: no command given")
                                              : QStringLiteral("vela-divud-cli: unknown command ") + command)
                        << " (vela-divud-cli --help lists the commands)\n";
    return 2;
}
