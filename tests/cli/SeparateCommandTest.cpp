// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Passed as --python; what it does in each run is chosen through FAKE_SEPARATION_MODE, which
// start() sets.
const QString kFakePython = QStringLiteral(VELA_TEST_DATA "/app/fake-python");

struct Result
{
    // run() leaves -1 when the process did not exit normally, such as when killed by a signal, so
    // a crash never reads as success or as a particular code.
    int exitCode = -1;
    QStringList stdoutLines;
    QString stderrText;
};

// Reads a whole file as interleaved floats and fills info; 44100 stereo frames give 88200 samples,
// and a file libsndfile cannot open gives an empty vector, so later size checks fail rather than
// crash.
std::vector<float> readFrames(const QString& path, SF_INFO* info)
{
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, info);
    if (!file)
        return {};
    std::vector<float> samples(std::size_t(info->frames) * info->channels);
    sf_readf_float(file, samples.data(), info->frames);
    sf_close(file);
    return samples;
}

// Each test gets a fresh temporary directory holding a one-second silent 16-bit stereo WAV, "Song
// One.wav", as input, and a "stems" output path that is not created in advance.
class SeparateCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_input = m_dir.filePath("Song One.wav");
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(QFile::encodeName(m_input).constData(), SFM_WRITE, &info);
        // 44100 frames at 44100 Hz is one second; two channels need 88200 zeros.
        std::vector<float> silence(44100 * 2, 0.0f);
        sf_writef_float(file, silence.data(), 44100);
        sf_close(file);
        // Only a path; refused runs are checked by asserting that it still does not exist.
        m_output = m_dir.filePath("stems");
    }

    // Starts the program without waiting for it to finish, setting the fake mode, the pid file
    // path and private config and data folders in its environment.
    void start(QProcess& cli, const QStringList& args, const QByteArray& mode = "ok",
        const QString& program = VELA_CLI_PATH)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FAKE_SEPARATION_MODE", QString::fromLatin1(mode));
        // The tests read this file to learn the separation child's process id and check that it
        // ended.
        env.insert("FAKE_PID_FILE", m_dir.filePath("child.pid"));
        // The user's real settings stay out of reach.
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        cli.setProcessEnvironment(env);
        cli.start(program, args);
        // A failed ASSERT here only leaves this helper; the calling test goes on with a process
        // that never started.
        ASSERT_TRUE(cli.waitForStarted());
    }

    // Runs to completion with a 60-second limit; stdout is split into non-empty lines, so each
    // printed path is one entry.
    Result run(const QStringList& args, const QByteArray& mode = "ok", const QString& program = VELA_CLI_PATH)
    {
        QProcess cli;
        start(cli, args, mode, program);
        EXPECT_TRUE(cli.waitForFinished(60000));
        Result result;
        result.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
        result.stdoutLines = QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        result.stderrText = QString::fromUtf8(cli.readAllStandardError());
        return result;
    }

    // A song of two tones, 220 Hz on the left and 330 Hz on the right.
    QString writeTwoToneSong(const QString& name)
    {
        const QString song = m_dir.filePath(name);
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 2;
        // Float samples are read back exactly as written, so the share checks compare against the
        // same values the song holds.
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(QFile::encodeName(song).constData(), SFM_WRITE, &info);
        std::vector<float> samples(44100 * 2);
        for (int n = 0; n < 44100; ++n) {
            // Left samples sit at even indices and right at odd ones; an amplitude of 0.3 keeps
            // every scaled share far from clipping.
            samples[2 * n] = float(0.3 * std::sin(2 * M_PI * 220 * n / 44100.0));
            samples[2 * n + 1] = float(0.3 * std::sin(2 * M_PI * 330 * n / 44100.0));
        }
        sf_writef_float(file, samples.data(), 44100);
        sf_close(file);
        return song;
    }

    // The separation script itself, run by Debian's Python with the stand-in Demucs.
    void startRealScript(QProcess& cli, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PYTHONPATH", VELA_TEST_DATA "/python");
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        cli.setProcessEnvironment(env);
        cli.start(VELA_CLI_PATH, args);
    }

    // Deleted with its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
    QString m_input;
    QString m_output;
};

} // namespace

// Asks for vocals and drums, solos vocals at half volume and writes a mix; with --quiet stdout
// holds only the written paths, stems first and the mix last.
TEST_F(SeparateCommandTest, SeparatesPrintsStemsAndMixesTheAudibleStems)
{
    const QString mix = m_dir.filePath("mix.wav");
    const Result result = run({"separate", m_input, "-o", m_output, "--stems", "vocals,drums", "--python",
        kFakePython, "--mix", mix, "--solo", "vocals", "--volume", "vocals=0.5", "--quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.stderrText.toStdString();
    // Stems go into a subfolder named after the input's base name, here "Song One" from "Song
    // One.wav".
    const QString folder = m_output + QString::fromUtf8("/VELA Divud — Song One");
    EXPECT_EQ(result.stdoutLines,
        (QStringList {folder + "/vocals.wav", folder + "/drums.wav", folder + "/other.wav", mix}));

    SF_INFO mixInfo {};
    const std::vector<float> mixed = readFrames(mix, &mixInfo);
    // The mix is 24-bit PCM WAV although the input is 16-bit.
    EXPECT_EQ(mixInfo.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    SF_INFO vocalsInfo {};
    const std::vector<float> vocals = readFrames(folder + "/vocals.wav", &vocalsInfo);
    ASSERT_EQ(mixed.size(), vocals.size());
    double worst = 0;
    for (std::size_t i = 0; i < vocals.size(); ++i)
        worst = std::max(worst, std::abs(double(mixed[i]) - 0.5 * vocals[i]));
    // With only vocals audible at 0.5, each mix sample should be half the vocals sample; 1/(1<<22)
    // is two steps of 24-bit PCM, room for the mix's rounding.
    EXPECT_LT(worst, 1.0 / (1 << 22));
}

// Each malformed command must exit 2 with exactly one stderr line and empty stdout: missing input
// or -o, a missing file, an unknown stem, a volume that is not name=number, an unknown option or
// format, mix with no stems, and an unknown command.
TEST_F(SeparateCommandTest, UsageErrorsExitWithTwo)
{
    const QStringList cases[] = {
        {"separate", "-o", "x"},
        {"separate", "/no/such/file.wav", "-o", "x"},
        {"separate", "INPUT", "-o", "x", "--stems", "vocals,trumpet"},
        {"separate", "INPUT", "-o", "x", "--volume", "vocals=loud"},
        {"separate", "INPUT", "-o", "x", "--volume", "vocals"},
        {"separate", "INPUT"},
        {"separate", "INPUT", "-o", "x", "--frobnicate"},
        {"separate", "INPUT", "-o", "x", "--format", "mp3"},
        {"mix", "-o", "x.wav"},
        {"frobnicate"},
    };
    for (QStringList args : cases) {
        // INPUT becomes the real input file, so these cases fail for the reason meant and not
        // because the file is missing.
        args.replaceInStrings("INPUT", m_input);
        const Result result = run(args);
        EXPECT_EQ(result.exitCode, 2) << args.join(' ').toStdString();
        // Counting newlines checks that the whole message is one line.
        EXPECT_EQ(result.stderrText.count('\n'), 1) << result.stderrText.toStdString();
        EXPECT_TRUE(result.stdoutLines.isEmpty());
    }
}

// In "error" mode the separation fails; the command exits 1 and the failure text reaches stderr
// with its blank line and traceback intact.
TEST_F(SeparateCommandTest, AFailedSeparationPrintsItsTextAndExitsWithOne)
{
    const Result result
        = run({"separate", m_input, "-o", m_output, "--python", kFakePython, "--quiet"}, "error");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.stderrText.contains("Could not read the input\n\nTraceback: boom"));
    EXPECT_TRUE(result.stdoutLines.isEmpty());
}

// In "sleep" mode the separation keeps running; SIGINT is sent once the log shows the loading
// stage, and the command must then exit normally with 130, 128 plus SIGINT's number 2, after its
// child has ended.
TEST_F(SeparateCommandTest, InterruptCancelsTheRunAndExitsWith130AfterTheChildIsGone)
{
    const QString log = m_dir.filePath("run.log");
    QProcess cli;
    start(cli, {"separate", m_input, "-o", m_output, "--python", kFakePython, "--log", log}, "sleep");
    QElapsedTimer waited;
    waited.start();
    QFile logFile(log);
    // Polls the log every 50 ms for up to 30 s; if the stage never shows, the signal is sent
    // anyway and the later checks report the failure.
    while (waited.elapsed() < 30000) {
        if (logFile.open(QIODevice::ReadOnly)) {
            const bool running = logFile.readAll().contains("Stage: Loading Demucs");
            logFile.close();
            if (running)
                break;
        }
        QThread::msleep(50);
    }
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(30000));
    // A normal exit means the command handled SIGINT and returned its own code instead of dying
    // from the signal.
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 130);

    QFile pidFile(m_dir.filePath("child.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t child = pidFile.readAll().trimmed().toInt();
    ASSERT_GT(child, 0);
    // Signal 0 only checks whether the process id still exists; a non-zero return means the child
    // is gone.
    EXPECT_NE(::kill(child, 0), 0) << "the separation child is still running";
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(logFile.readAll().count("✗ Cancelled"), 2);
}

// Separates vocals and bass (plus the added "other"), then re-mixes that folder with vocals and
// other muted, so the mix must equal the bass stem.
TEST_F(SeparateCommandTest, MixReMixesStemsFromAFolder)
{
    ASSERT_EQ(run({"separate", m_input, "-o", m_output, "--stems", "vocals,bass", "--python", kFakePython,
                      "--quiet"})
                  .exitCode,
        0);
    const QString folder = m_output + QString::fromUtf8("/VELA Divud — Song One");
    const QString mix = m_dir.filePath("bass only.wav");
    const Result result = run({"mix", folder, "-o", mix, "--mute", "vocals,other"});
    ASSERT_EQ(result.exitCode, 0) << result.stderrText.toStdString();
    EXPECT_EQ(result.stdoutLines, QStringList {mix});
    SF_INFO info {};
    const std::vector<float> mixed = readFrames(mix, &info);
    const std::vector<float> bass = readFrames(folder + "/bass.wav", &info);
    ASSERT_EQ(mixed.size(), bass.size());
    // Every 97th sample is compared; 97 is odd, so the checks land on both interleaved channels.
    for (std::size_t i = 0; i < bass.size(); i += 97)
        ASSERT_NEAR(mixed[i], bass[i], 1.0 / (1 << 22)) << i;

    // A stem left in two formats (the song separated again as FLAC) would play twice: refused.
    ASSERT_TRUE(QFile::copy(folder + "/bass.wav", folder + "/bass.flac"));
    // With bass.flac beside bass.wav the folder holds the bass stem twice, so mix exits 2 and
    // names both files.
    const Result twice = run({"mix", folder, "-o", mix});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_TRUE(twice.stderrText.contains("holds both bass.flac and bass.wav"))
        << twice.stderrText.toStdString();
}

// Runs the real separation script with /usr/bin/python3 and allows up to three minutes for it.
TEST_F(SeparateCommandTest, RunsTheRealScriptWithDebiansPythonAndAStandInDemucs)
{
    // A song of two tones; the stand-in model hands back fixed shares of it (vocals 0.4, drums
    // 0.1, bass 0.2, other 0.3), so "other" must be everything but the vocals.
    const QString song = writeTwoToneSong(QString::fromUtf8("Chanson d’été.wav"));
    QProcess cli;
    startRealScript(cli,
        {"separate", song, "-o", m_output, "--python", "/usr/bin/python3", "--log",
            m_dir.filePath("run.log")});
    ASSERT_TRUE(cli.waitForFinished(180000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QString folder = m_output + QString::fromUtf8("/VELA Divud — Chanson d’été");
    // With no --stems option only vocals and other are printed.
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
        (QStringList {folder + "/vocals.wav", folder + "/other.wav"}));

    SF_INFO info {};
    const std::vector<float> input = readFrames(song, &info);
    const std::vector<float> vocals = readFrames(folder + "/vocals.wav", &info);
    const std::vector<float> other = readFrames(folder + "/other.wav", &info);
    ASSERT_EQ(vocals.size(), input.size());
    ASSERT_EQ(other.size(), input.size());
    double worstVocals = 0;
    double worstOther = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        worstVocals = std::max(worstVocals, std::abs(vocals[i] - 0.4 * input[i]));
        // The 0.6 share is drums 0.1 plus bass 0.2 plus other 0.3.
        worstOther = std::max(worstOther, std::abs(other[i] - 0.6 * input[i]));
    }
    EXPECT_LT(worstVocals, 1e-3);
    EXPECT_LT(worstOther, 1e-3);
}

// Each case aims an output at the input (directly or through a symlink), at a stem of this run, at
// the mix, at a FIFO or folder, or names a non-executable interpreter; all must exit 2 before
// anything is written.
TEST_F(SeparateCommandTest, OutputsThatWouldReplaceAnInputOrASpecialFileAreRefusedUpFront)
{
    const QString fifo = m_dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_dir.filePath("a folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString linkToInput = m_dir.filePath("link.wav");
    ASSERT_TRUE(QFile::link(m_input, linkToInput));
    const QString mix = m_dir.filePath("mix.wav");
    // Where this run's vocals stem would be written, used to refuse mix and log outputs aimed
    // there.
    const QString stem = m_output + QString::fromUtf8("/VELA Divud — Song One/vocals.wav");
    QFile input(m_input);
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    // The input's bytes are kept so each case can prove the file was not touched.
    const QByteArray before = input.readAll();
    input.close();

    struct Case
    {
        QStringList args;
        QString reason;
    };
    // Shared start of the separate cases; each case appends the option that conflicts.
    const QStringList separate {"separate", m_input, "-o", m_output, "--python", kFakePython, "--quiet"};
    // For mix the input is itself a stem, so writing over it is refused, including through the
    // symlink that resolves to the same file.
    const Case cases[] = {
        {{"mix", m_input, "-o", m_input}, "is one of the stems"},
        {{"mix", m_input, "-o", linkToInput}, "is one of the stems"},
        {{"mix", m_input, "-o", fifo}, "Not a regular file: " + fifo},
        {{"mix", m_input, "-o", folder}, "Not a regular file: " + folder},
        {separate + QStringList {"--mix", m_input}, "is the input file"},
        {separate + QStringList {"--mix", linkToInput}, "is the input file"},
        {separate + QStringList {"--mix", stem}, "is a stem file of this run"},
        {separate + QStringList {"--mix", fifo}, "Not a regular file: " + fifo},
        {separate + QStringList {"--log", m_input}, "is the input file"},
        {separate + QStringList {"--log", stem}, "is a stem file of this run"},
        {separate + QStringList {"--log", folder}, "Not a regular file: " + folder},
        {separate + QStringList {"--mix", mix, "--log", mix}, "is the mix file"},
        {{"separate", fifo, "-o", m_output}, "Not a regular file: " + fifo},
        {{"separate", m_input, "-o", m_output, "--python", "/no/such/python3"},
            "Not an executable file: /no/such/python3"},
        {{"separate", m_input, "-o", m_output, "--python", m_input}, "Not an executable file: " + m_input},
    };
    for (const Case& c : cases) {
        const Result result = run(c.args);
        const std::string name = c.args.join(' ').toStdString();
        EXPECT_EQ(result.exitCode, 2) << name;
        EXPECT_TRUE(result.stderrText.contains(c.reason)) << name << ": " << result.stderrText.toStdString();
        EXPECT_TRUE(result.stdoutLines.isEmpty()) << name;
        // Nothing written: no run, no mix, the input and the special files as they were.
        EXPECT_FALSE(QFileInfo::exists(m_output)) << name;
        EXPECT_FALSE(QFileInfo::exists(mix)) << name;
        ASSERT_TRUE(input.open(QIODevice::ReadOnly));
        EXPECT_EQ(input.readAll(), before) << name;
        input.close();
        // The symlink must still be a link and not replaced by a regular file.
        EXPECT_TRUE(QFileInfo(linkToInput).isSymLink()) << name;
        EXPECT_TRUE(QFileInfo(folder).isDir()) << name;
        struct stat info
        {
        };
        // stat confirms the FIFO still exists as a FIFO and was not replaced by a regular file.
        EXPECT_TRUE(::stat(QFile::encodeName(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode))
            << name;
    }
}

// Names whose bytes are not valid UTF-8, whether the input or a stem met while listing a folder,
// must be refused with exit 2 and a message saying so, with nothing written.
TEST_F(SeparateCommandTest, NamesThatAreNotUtf8AreRefusedNamingTheProblem)
{
    // Such names cannot be passed through QProcess' QString arguments: a shell builds them.
    const QByteArray badName = QFile::encodeName(m_dir.path()) + "/Song\xff.wav";
    ASSERT_EQ(::rename(QFile::encodeName(m_input).constData(), badName.constData()), 0);
    const QString folder = m_dir.filePath("stems folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The stems folder gets a symlink whose own name is not UTF-8, so mix meets the bad name while
    // listing the folder.
    ASSERT_EQ(::symlink(badName.constData(), (QFile::encodeName(folder) + "/vocals\xfe.wav").constData()), 0);
    const QString mix = m_dir.filePath("mix.wav");

    const QStringList scripts[] = {
        {"exec \"$0\" probe \"$1/Song$(printf '\\377').wav\""},
        {"exec \"$0\" separate \"$1/Song$(printf '\\377').wav\" -o \"$1/out\""},
        {"exec \"$0\" mix \"$1/stems folder\" -o \"$1/mix.wav\""},
    };
    for (const QStringList& script : scripts) {
        // Runs /bin/sh -c with $0 set to the command-line binary and $1 to the temporary
        // directory; printf '\377' makes the 0xFF byte inside the shell, so it never passes
        // through a QString.
        const Result result = run({"-c", script.first(), VELA_CLI_PATH, m_dir.path()}, "ok", "/bin/sh");
        const std::string name = script.first().toStdString();
        EXPECT_EQ(result.exitCode, 2) << name << result.stderrText.toStdString();
        EXPECT_TRUE(result.stderrText.contains("not valid UTF-8")) << name << result.stderrText.toStdString();
        EXPECT_TRUE(result.stdoutLines.isEmpty()) << name;
        EXPECT_FALSE(QFileInfo::exists(mix)) << name;
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("out"))) << name;
    }
    // QTemporaryDir cannot remove what it cannot name.
    ::unlink((QFile::encodeName(folder) + "/vocals\xfe.wav").constData());
    ::unlink(badName.constData());
}

// The command is killed with SIGKILL, so none of its cleanup runs; the test waits for the child's
// pid file, kills the parent, then watches /proc until the separation child ends.
TEST_F(SeparateCommandTest, AKilledCommandLineTakesItsSeparationWithIt)
{
    QProcess cli;
    start(cli, {"separate", m_input, "-o", m_output, "--python", kFakePython, "--quiet"}, "sleep");
    QFile pidFile(m_dir.filePath("child.pid"));
    QElapsedTimer waited;
    waited.start();
    pid_t child = 0;
    // Polls every 50 ms for up to 30 s until the pid file holds a positive number.
    while (waited.elapsed() < 30000 && child <= 0) {
        if (pidFile.open(QIODevice::ReadOnly)) {
            child = pidFile.readAll().trimmed().toInt();
            pidFile.close();
        }
        QThread::msleep(50);
    }
    ASSERT_GT(child, 0);
    ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
    ASSERT_TRUE(cli.waitForFinished(10000));

    // No cleanup code of the command line ran; the child learns of its end from the kernel.
    const auto running = [child] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        // The state letter follows the process name in parentheses; the name may itself hold ')',
        // so the last one is found, and the state sits two bytes past it, after a space.
        return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
    };
    waited.restart();
    // Gives the child up to 5 s to end, checking every 20 ms.
    while (running() && waited.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_FALSE(running()) << "the separation child outlived the command line";
}

// Runs the real script once per format, FLAC and 24-bit WAV, with other muted, and checks both the
// stems' file format and that the mix reads them back.
TEST_F(SeparateCommandTest, RealScriptWritesFlacAnd24BitStemsThatMixAgain)
{
    const QString song = writeTwoToneSong(QStringLiteral("Song.wav"));
    SF_INFO songInfo {};
    const std::vector<float> input = readFrames(song, &songInfo);
    struct Case
    {
        const char* format;
        const char* extension;
        int sndfileFormat;
    };
    // Each case pairs a --format value with the stems' extension and the libsndfile format the
    // vocals stem must have.
    const Case cases[] = {{"flac", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"wav24", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24}};
    for (const Case& c : cases) {
        const QString output = m_dir.filePath(QLatin1String(c.format));
        // Each format gets its own output folder and mix, so the two runs share no files.
        const QString mix = m_dir.filePath(QLatin1String(c.format) + QStringLiteral("-mix.wav"));
        QProcess cli;
        startRealScript(cli,
            {"separate", song, "-o", output, "--python", "/usr/bin/python3", "--format", c.format, "--quiet",
                "--mix", mix, "--mute", "other"});
        ASSERT_TRUE(cli.waitForFinished(180000));
        ASSERT_EQ(cli.exitCode(), 0) << c.format << ": " << cli.readAllStandardError().toStdString();
        const QString folder = output + QStringLiteral("/VELA Divud — Song");
        EXPECT_EQ(QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
            (QStringList {folder + "/vocals" + c.extension, folder + "/other" + c.extension, mix}));

        // The stems hold the model's output to 24 bits, and the mix (vocals alone) reads them.
        SF_INFO info {};
        const std::vector<float> vocals = readFrames(folder + "/vocals" + c.extension, &info);
        EXPECT_EQ(info.format, c.sndfileFormat) << c.format;
        const std::vector<float> mixed = readFrames(mix, &info);
        ASSERT_EQ(vocals.size(), input.size()) << c.format;
        ASSERT_EQ(mixed.size(), input.size()) << c.format;
        double worstStem = 0;
        double worstMix = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            worstStem = std::max(worstStem, std::abs(vocals[i] - 0.4 * input[i]));
            // With other muted the mix is the vocals stem alone, so it is compared with that stem
            // rather than the input.
            worstMix = std::max(worstMix, std::abs(double(mixed[i]) - vocals[i]));
        }
        // 1e-6 is about eight 24-bit steps (2^-23 is about 1.19e-7), while one 16-bit step is
        // about 3.1e-5, so 16-bit stems could not pass.
        EXPECT_LT(worstStem, 1e-6) << c.format;
        EXPECT_LT(worstMix, 1e-6) << c.format;
    }
}
