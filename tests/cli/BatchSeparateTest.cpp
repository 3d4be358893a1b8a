// SPDX-License-Identifier: GPL-3.0-or-later
// The separate command over many songs, through the real command-line program and the fake
// Python engine: results per song, resuming, shards, jobs side by side and interruptions.
#include "CliRunSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vector>

namespace {

// The fake Python engine every run is pointed at with --python.
const QString kFakePython = QStringLiteral(VELA_TEST_DATA "/app/fake-python");
// Prefix of every song's output folder, with an em dash, hence UTF-8.
const QString kPrefix = QString::fromUtf8("VELA Divud — ");

using CliRunSupport::Result;

class BatchSeparateTest : public ::testing::Test
{
protected:
    // Writes 4410 stereo frames of silence (8820 interleaved samples) at the path under the
    // temporary directory; the returned string is used as the song's path.
    QString makeSong(const QString& relativePath)
    {
        return CliRunSupport::writeStereoSong(
            m_dir.filePath(relativePath), std::vector<float>(4410 * 2, 0.0f));
    }

    QString folder(const QString& song) const { return m_output + QLatin1Char('/') + kPrefix + song; }

    // The FAKE_ variables steer the fake engine: per-song modes such as "two=stall", where it
    // records child pids and argument lists, and a folder plus count of 2 that together-mode runs
    // wait on; the caller's arguments go between "separate" and the fixed output and Python
    // options.
    void start(QProcess& cli, QStringList args, const QString& modes = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FAKE_SEPARATION_MODES", modes);
        env.insert("FAKE_PID_FILE", m_dir.filePath("children.pid"));
        env.insert("FAKE_TOGETHER", m_dir.filePath("together"));
        env.insert("FAKE_TOGETHER_COUNT", "2");
        env.insert("FAKE_ARGV_FILE", m_dir.filePath("argv.jsonl"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        cli.setProcessEnvironment(env);
        args = QStringList {"separate"} + args + QStringList {"-o", m_output, "--python", kFakePython};
        cli.start(VELA_CLI_PATH, args);
        ASSERT_TRUE(cli.waitForStarted());
    }

    // Every run logs to run.log, which waitForLog reads; the wait allows two minutes since a batch
    // separates several songs.
    Result run(const QStringList& args, const QString& modes = {})
    {
        QProcess cli;
        start(cli, args + QStringList {"--log", m_dir.filePath("run.log")}, modes);
        EXPECT_TRUE(cli.waitForFinished(120000));
        Result result;
        result.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
        result.stdoutLines = QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        result.stderrText = QString::fromUtf8(cli.readAllStandardError());
        return result;
    }

    /// Waits until `text` is in the log `times` times.
    bool waitForLog(const QByteArray& text, int times = 1)
    {
        QElapsedTimer waited;
        waited.start();
        QFile log(m_dir.filePath("run.log"));
        while (waited.elapsed() < 30000) {
            if (log.open(QIODevice::ReadOnly)) {
                const bool found = log.readAll().count(text) >= times;
                log.close();
                if (found)
                    return true;
            }
            QThread::msleep(50);
        }
        return false;
    }

    // Sends SIGKILL to each positive pid the fake engine wrote, so engines left behind after the
    // CLI is killed do not keep writing into the test folder.
    void killChildren()
    {
        QFile pids(m_dir.filePath("children.pid"));
        if (pids.open(QIODevice::ReadOnly)) {
            for (const QByteArray& pid : pids.readAll().split('\n')) {
                if (pid.toInt() > 0)
                    ::kill(pid.toInt(), SIGKILL);
            }
        }
    }

    QTemporaryDir m_dir;
    // Initialised from m_dir, so it must stay declared after m_dir for m_dir to be constructed
    // first.
    QString m_output = m_dir.filePath("stems");
};

} // namespace

TEST_F(BatchSeparateTest, AFailedSongDoesNotStopTheBatchAndReRunsDoOnlyWhatIsMissing)
{
    for (const char* name : {"a", "b", "d", "e"})
        makeSong(QStringLiteral("songs/%1.wav").arg(name));
    // A .wav file holding text, so exactly one song fails to decode.
    QFile broken(m_dir.filePath("songs/c.wav"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not audio at all");
    broken.close();

    const Result first = run({m_dir.filePath("songs")});
    EXPECT_EQ(first.exitCode, 1);
    const QMap<QString, QString> expected {
        {"a", "done"}, {"b", "done"}, {"c", "failed"}, {"d", "done"}, {"e", "done"}};
    EXPECT_EQ(first.summary(), expected) << first.stderrText.toStdString();
    // Four finished songs with two stem lines each.
    EXPECT_EQ(first.stdoutLines.size(), 8);
    EXPECT_TRUE(first.stdoutLines.contains(folder("e") + "/other.wav"));
    EXPECT_FALSE(QFileInfo::exists(folder("c"))) << "a failed song leaves no folder behind";

    // Taken before the second run to show that skipped songs are not rewritten.
    const QDateTime written = QFileInfo(folder("a") + "/vocals.wav").lastModified();
    const Result second = run({m_dir.filePath("songs")});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.summary(),
        (QMap<QString, QString> {
            {"a", "skipped"}, {"b", "skipped"}, {"c", "failed"}, {"d", "skipped"}, {"e", "skipped"}}));
    EXPECT_EQ(second.stdoutLines, first.stdoutLines) << "skipped songs still list their stems";
    EXPECT_EQ(QFileInfo(folder("a") + "/vocals.wav").lastModified(), written);

    // Removing one stem is enough to make that song due again.
    ASSERT_TRUE(QFile::remove(folder("d") + "/other.wav"));
    const Result third = run({m_dir.filePath("songs")});
    EXPECT_EQ(third.summary(),
        (QMap<QString, QString> {
            {"a", "skipped"}, {"b", "skipped"}, {"c", "failed"}, {"d", "done"}, {"e", "skipped"}}));
    EXPECT_TRUE(QFileInfo::exists(folder("d") + "/other.wav"));

    // Other stems, or --force, make a finished song due again.
    EXPECT_EQ(run({m_dir.filePath("songs/a.wav"), "--stems", "bass"}).stdoutLines,
        (QStringList {folder("a") + "/bass.wav", folder("a") + "/other.wav"}));
    const Result forced = run({m_dir.filePath("songs/b.wav"), m_dir.filePath("songs/e.wav"), "--force"});
    EXPECT_EQ(forced.exitCode, 0);
    EXPECT_EQ(forced.summary(), (QMap<QString, QString> {{"b", "done"}, {"e", "done"}}));

    // So does another stem format, asked for with --format or stored as the setting.
    const QString b = m_dir.filePath("songs/b.wav");
    // --list prints an action, the input and its folder, separated by tabs.
    const QStringList skip {"skip\t" + b + '\t' + folder("b")};
    const QStringList due {"separate\t" + b + '\t' + folder("b")};
    EXPECT_EQ(run({b, "--list"}).stdoutLines, skip);
    EXPECT_EQ(run({b, "--list", "--format", "flac"}).stdoutLines, due);
    // Written as raw INI text at the path the CLI reads under the redirected XDG_CONFIG_HOME.
    QFile settings(m_dir.filePath("config/VELA/VELA Divud.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nvela.stemFormat=wav24\n");
    settings.close();
    EXPECT_EQ(run({b, "--list"}).stdoutLines, due);
    EXPECT_EQ(run({b, "--list", "--format", "wav16"}).stdoutLines, skip);
    // After this run the stored format matches, so the plain list skips b again.
    EXPECT_EQ(run({b}).exitCode, 0); // separated again, now recorded as 24-bit WAV
    EXPECT_EQ(run({b, "--list"}).stdoutLines, skip);
}

TEST_F(BatchSeparateTest, ARunKilledInTheMiddleOfASongRedoesThatSong)
{
    makeSong("one.wav");
    makeSong("two.wav");
    QProcess cli;
    // The stall mode makes the fake engine for "two" hold back its completion report after writing
    // its stems.
    start(cli, {m_dir.filePath("one.wav"), m_dir.filePath("two.wav"), "--log", m_dir.filePath("run.log")},
        "two=stall");
    // "two" has written both stem files and waits before it reports completion.
    ASSERT_TRUE(waitForLog("Stem ready: other", 2));
    ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
    ASSERT_TRUE(cli.waitForFinished(30000));
    // The CLI died by SIGKILL, so its engine children are killed here by pid.
    killChildren();
    // The stem files exist, yet the listing below still marks "two" as due: files alone do not
    // make a song finished.
    ASSERT_TRUE(QFileInfo::exists(folder("two") + "/other.wav"));

    const Result list = run({m_dir.filePath("one.wav"), m_dir.filePath("two.wav"), "--list"});
    EXPECT_EQ(list.stdoutLines,
        (QStringList {"skip\t" + m_dir.filePath("one.wav") + '\t' + folder("one"),
            "separate\t" + m_dir.filePath("two.wav") + '\t' + folder("two")}));

    const Result again = run({m_dir.filePath("one.wav"), m_dir.filePath("two.wav")});
    EXPECT_EQ(again.exitCode, 0) << again.stderrText.toStdString();
    EXPECT_EQ(again.summary(), (QMap<QString, QString> {{"one", "skipped"}, {"two", "done"}}));
}

TEST_F(BatchSeparateTest, InterruptCancelsTheCurrentSongKeepsTheFinishedOnesAndExitsWith130)
{
    makeSong("one.wav");
    makeSong("two.wav");
    makeSong("three.wav");
    QProcess cli;
    start(cli,
        {m_dir.filePath("one.wav"), m_dir.filePath("three.wav"), m_dir.filePath("two.wav"), "--log",
            m_dir.filePath("run.log")},
        "three=stall");
    // "one" and the stalled "three" have each reported their last stem; "two" comes last in the
    // argument order and has not started.
    ASSERT_TRUE(waitForLog("Stem ready: other", 2));
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 130);
    // Built by hand from standard error so summary() can be used on a process started directly.
    Result result;
    result.stderrText = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_EQ(result.summary(),
        (QMap<QString, QString> {{"one", "done"}, {"three", "cancelled"}, {"two", "not started"}}));
    EXPECT_TRUE(QFileInfo::exists(folder("one") + "/vocals.wav"));
    EXPECT_FALSE(QFileInfo::exists(folder("three"))) << "the cancelled song's stems are cleaned up";
    EXPECT_FALSE(QFileInfo::exists(folder("two")));
}

TEST_F(BatchSeparateTest, ShardsSplitTheInputsExactlyOnceAndSameNamedSongsGetTheirOwnFolders)
{
    QStringList inputs;
    // Six songs are expected: the hidden file and notes.txt are not picked up.
    for (const char* path : {"live/Intro.wav", "studio/Intro.wav", "studio/deep/Intro.flac", "Outro.wav",
             "Intro (2).wav", "Bridge.wav", "studio/.hidden.wav"})
        inputs.append(makeSong(path));
    QFile notes(m_dir.filePath("studio/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();

    const QString root = m_dir.path();
    const Result all = run({root, "--recursive", "--list"});
    ASSERT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.stdoutLines.size(), 6) << all.stdoutLines.join('\n').toStdString();
    QSet<QString> folders;
    for (const QString& line : all.stdoutLines)
        folders.insert(line.section('\t', 2));
    EXPECT_EQ(folders.size(), 6) << "every song has a folder of its own";
    // The input actually named "Intro (2)" keeps that name, and the same-named Intro songs still
    // get separate folders.
    EXPECT_TRUE(folders.contains(folder("Intro (2)"))) << "an input named so keeps its plain name";

    // Both "--shard 0/2" and "--shard=1/2" spellings are accepted.
    const Result zero = run({root, "--recursive", "--list", "--shard", "0/2"});
    const Result one = run({root, "--recursive", "--list", "--shard=1/2"});
    EXPECT_EQ(zero.stdoutLines.size(), 3) << zero.exitCode << zero.stderrText.toStdString();
    EXPECT_EQ(one.stdoutLines.size(), 3) << one.stderrText.toStdString();
    QStringList together = zero.stdoutLines + one.stdoutLines;
    together.sort();
    QStringList expected = all.stdoutLines;
    expected.sort();
    // Three lines each whose union is the full list, so every song lands in exactly one shard.
    EXPECT_EQ(together, expected);

    // Two of the same-named songs, side by side (each run waits for the other to start).
    QDir().mkpath(m_dir.filePath("together"));
    const Result both
        = run({m_dir.filePath("live/Intro.wav"), m_dir.filePath("studio/Intro.wav"), "--jobs", "2"},
            "Intro=together");
    EXPECT_EQ(both.exitCode, 0) << both.stderrText.toStdString();
    EXPECT_EQ(both.summary(), (QMap<QString, QString> {{"Intro", "done"}, {"Intro (2)", "done"}}));
    EXPECT_TRUE(QFileInfo::exists(folder("Intro") + "/vocals.wav"));
    EXPECT_TRUE(QFileInfo::exists(folder("Intro (2)") + "/vocals.wav"));
}

TEST_F(BatchSeparateTest, BatchUsageErrorsExitWithTwo)
{
    const QString song = makeSong("a.wav");
    const QString other = makeSong("b.wav");
    // Rejected inputs: a shard index not below the count, a shard without a count, a negative
    // index, zero or non-numeric jobs, an unknown device, --mix with two songs, and a folder
    // holding no songs.
    const QStringList cases[] = {
        {song, "--shard", "2/2"},
        {song, "--shard", "1"},
        {song, "--shard", "-1/2"},
        {song, "--jobs", "0"},
        {song, "--jobs", "many"},
        {song, "--device", "gpu"},
        {song, other, "--mix", m_dir.filePath("mix.wav")},
        {m_dir.filePath("config")},
    };
    // Created before the runs so the last case is an existing but empty folder.
    QDir().mkpath(m_dir.filePath("config"));
    for (const QStringList& args : cases) {
        const Result result = run(args);
        EXPECT_EQ(result.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(result.stderrText.count('\n'), 1) << result.stderrText.toStdString();
    }
}

TEST_F(BatchSeparateTest, TheChosenDeviceReachesEverySongsRun)
{
    makeSong("one.wav");
    makeSong("two.wav");
    ASSERT_EQ(run({m_dir.filePath("one.wav")}).exitCode, 0);
    ASSERT_EQ(run({m_dir.filePath("one.wav"), m_dir.filePath("two.wav"), "--device", "cpu", "--jobs", "2",
                      "--force"})
                  .exitCode,
        0);
    QFile argv(m_dir.filePath("argv.jsonl"));
    ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
    // argv.jsonl gets one line per engine run: one from the first command and two from the second.
    const QList<QByteArray> runs = argv.readAll().trimmed().split('\n');
    ASSERT_EQ(runs.size(), 3);
    EXPECT_FALSE(runs[0].contains("--device")) << "auto is the script's own default";
    for (int i = 1; i < 3; ++i)
        EXPECT_TRUE(runs[i].endsWith(R"("--device", "cpu"])")) << runs[i].toStdString();
}

TEST(VersionTest, NamesTheLicence)
{
    QProcess cli;
    cli.start(VELA_CLI_PATH, {"--version"});
    ASSERT_TRUE(cli.waitForFinished(30000));
    const QString text = QString::fromUtf8(cli.readAllStandardOutput());
    // VELA_VERSION is a string literal joined to the expected prefix.
    EXPECT_TRUE(text.startsWith("vela-divud-cli " VELA_VERSION "\n"));
    EXPECT_TRUE(text.contains("GPL-3.0-or-later"));
}
