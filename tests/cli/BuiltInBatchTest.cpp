// SPDX-License-Identifier: GPL-3.0-or-later
// The separate command over many songs with the built-in engine: the real separator program
// beside the command line, on the small fixture model placed where the model would be downloaded.
#include "separation/ModelCatalog.h"

#include "CliRunSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vector>

namespace {

// Each song's output folder is the output folder, then this prefix, then the song's base name;
// folder() builds paths the same way, so the command's folder naming and this constant must agree.
const QString kPrefix = QString::fromUtf8("VELA Divud — ");
// This file sits inside each song's folder; manifest() reads it to check which engine and model
// made the stems.
const QString kManifest = QStringLiteral(".vela-divud-stems.json");

using CliRunSupport::Result;

// Each test gets its own temporary root for songs, cache, config, log and stems, and
// isolatedEnvironment points every started program at that root.
class BuiltInBatchTest : public ::testing::Test
{
protected:
    // The ASSERTs here end the test before its body runs, so no run starts without the model file
    // in place.
    void SetUp() override
    {
#ifndef VELA_HAS_SEPARATOR
        GTEST_SKIP() << "the built-in separator is not built";
#endif
        // The fixture model stands in for the standard model in the models folder.
        const QString models = m_dir.filePath("cache/vela-divud/models");
        ASSERT_TRUE(QDir().mkpath(models));
        // The file name comes from the catalog's first file for the standard model, so the command
        // finds the copy where a download would have left it and never needs the network.
        const QString name = ModelCatalog::find(QStringLiteral("htdemucs"))->files.first();
        ASSERT_TRUE(QFile::copy(VELA_TEST_DATA "/neural/small4.th", QDir(models).filePath(name)));
    }

    /// `seconds` of noise, 44.1 kHz stereo.
    QString makeSong(const QString& name, double seconds = 1.0)
    {
        // Sample count is seconds × 44100 frames × 2 channels: 1 s gives 88200 floats, and 120 s
        // gives 10,584,000.
        std::vector<float> samples(std::size_t(seconds * 44100) * 2);
        // A fixed seed makes every song made with the same length identical across calls and runs;
        // bounded(0.5) − 0.25 keeps samples within [−0.25, 0.25).
        QRandomGenerator random(7);
        for (float& sample : samples)
            sample = float(random.bounded(0.5) - 0.25);
        return CliRunSupport::writeStereoSong(m_dir.filePath("songs/" + name), samples);
    }

    // For song "a" this gives m_output + "/" + kPrefix + "a", with no extension.
    QString folder(const QString& song) const
    {
        return m_output + QLatin1Char('/') + kPrefix + song;
    }
    QString log() const
    {
        return m_dir.filePath("run.log");
    }

    // This returns as soon as the program has started, so a caller can signal it mid-run before
    // calling finish(); m_output is always appended as -o.
    void start(QProcess& cli, const QStringList& args)
    {
        QProcessEnvironment env = CliRunSupport::isolatedEnvironment(m_dir.path());
        // Nothing may be downloaded: a model that is not there fails at once.
        env.insert("VELA_MODEL_URL", "http://127.0.0.1:1/");
        cli.setProcessEnvironment(env);
        cli.start(VELA_CLI_PATH, QStringList {"separate"} + args + QStringList {"-o", m_output});
        ASSERT_TRUE(cli.waitForStarted());
    }

    // This waits up to 300 s. A run that did not exit normally (killed or crashed) reports -1
    // instead of its exit code, and empty output lines are dropped.
    Result finish(QProcess& cli)
    {
        EXPECT_TRUE(cli.waitForFinished(300000));
        Result result;
        result.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
        result.stdoutLines = QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        result.stderrText = QString::fromUtf8(cli.readAllStandardError());
        return result;
    }

    // The old log is removed first, so logText() and its counts reflect only this run.
    Result run(const QStringList& args)
    {
        QFile::remove(log());
        QProcess cli;
        start(cli, args + QStringList {"--log", log()});
        return finish(cli);
    }

    // This returns empty when no log exists, so a run that never wrote one counts zero matches.
    QByteArray logText() const
    {
        QFile file(log());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// Waits until `text` is in the log `times` times.
    bool waitForLog(const QByteArray& text, int times) const
    {
        // The whole log is reread every 20 ms for up to 60 s; false means the text never reached
        // `times` occurrences.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            if (logText().count(text) >= times)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    /// Waits until no separator program of this test runs any more (they carry its cache folder).
    bool waitForProgramsToEnd() const
    {
        // The /proc environ entries are NUL-separated, so the trailing NUL makes only an exact
        // XDG_CACHE_HOME value match, not a longer path that starts with this one.
        const QByteArray mark = "XDG_CACHE_HOME=" + QFile::encodeName(m_dir.filePath("cache")) + '\0';
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            bool running = false;
            // Non-numeric /proc entries fail toInt() > 0; processes whose files cannot be opened
            // (gone, or another user's) are passed over.
            for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
                QFile environ("/proc/" + pid + "/environ");
                QFile command("/proc/" + pid + "/cmdline");
                if (pid.toInt() > 0 && command.open(QIODevice::ReadOnly)
                    && command.readAll().contains("vela-divud-separate") && environ.open(QIODevice::ReadOnly)
                    && environ.readAll().contains(mark))
                    running = true;
            }
            // This succeeds on the first pass that finds no matching program, and gives up after
            // 30 s, polling every 50 ms.
            if (!running)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // When the manifest is missing or unreadable, an empty object comes back, so value() lookups
    // yield empty strings.
    QJsonObject manifest(const QString& song) const
    {
        QFile file(folder(song) + '/' + kManifest);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }

    // Members initialise in declaration order, so m_dir must stay above m_output, whose
    // initialiser uses it.
    QTemporaryDir m_dir;
    QString m_output = m_dir.filePath("stems");
};

} // namespace

TEST_F(BuiltInBatchTest, OneProgramSeparatesTheBatchAndReRunsDoOnlyWhatIsMissing)
{
    for (const char* name : {"a", "b", "d", "e"})
        makeSong(QStringLiteral("%1.wav").arg(name));
    // A .wav that is not audio makes one song fail while the other four are separated.
    QFile broken(m_dir.filePath("songs/c.wav"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not audio at all");
    broken.close();
    const QString songs = m_dir.filePath("songs");

    const Result first = run({songs});
    // One failed song is enough to give exit code 1.
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(first.summary(),
        (QMap<QString, QString> {
            {"a", "done"}, {"b", "done"}, {"c", "failed"}, {"d", "done"}, {"e", "done"}}))
        << first.stderrText.toStdString();
    EXPECT_EQ(first.stdoutLines.size(), 8);
    // All four good songs go through one separator program, so the model is announced once.
    EXPECT_EQ(logText().count("[model] Using "), 1) << "one program, one model load, for the batch";
    // A failed song leaves no output folder behind.
    EXPECT_FALSE(QFileInfo::exists(folder("c")));
    EXPECT_EQ(manifest("e").value("engine").toString(), "builtin");
    EXPECT_EQ(manifest("e").value("model").toString(), "htdemucs");

    // Every good folder is complete, so all are skipped; c has no folder and is tried and fails
    // again.
    const Result second = run({songs});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.summary(),
        (QMap<QString, QString> {
            {"a", "skipped"}, {"b", "skipped"}, {"c", "failed"}, {"d", "skipped"}, {"e", "skipped"}}));
    EXPECT_EQ(second.stdoutLines, first.stdoutLines);
    // run() removed the previous log, so the line's absence means no separator program was
    // started.
    EXPECT_FALSE(logText().contains("[model] Using ")) << "nothing to separate, no program";

    // Removing one stem makes d due again, and only d is separated.
    ASSERT_TRUE(QFile::remove(folder("d") + "/vocals.wav"));
    const Result third = run({songs});
    EXPECT_EQ(third.summary(),
        (QMap<QString, QString> {
            {"a", "skipped"}, {"b", "skipped"}, {"c", "failed"}, {"d", "done"}, {"e", "skipped"}}));
    EXPECT_TRUE(QFileInfo::exists(folder("d") + "/vocals.wav"));

    // The model counts, the engine alone does not: a song is due again only when another model
    // would separate it.
    struct ListCase
    {
        QStringList options;
        QString expected;
    };
    // "--quality high" and "--stems guitar" pick other models than the stored one, while
    // "--quality standard" and the python engine keep it. "--force" separates regardless.
    const ListCase cases[] = {
        {{}, "skip"},
        {{"--quality", "standard"}, "skip"},
        {{"--quality", "high"}, "separate"},
        {{"--stems", "guitar"}, "separate"},
        {{"--engine", "python"}, "skip"},
        {{"--force"}, "separate"},
    };
    for (const ListCase& c : cases) {
        // --list prints one tab-separated line per song without separating; the first field is the
        // action.
        const Result list = run(QStringList {m_dir.filePath("songs/a.wav"), "--list"} + c.options);
        EXPECT_EQ(list.stdoutLines.value(0).section('\t', 0, 0), c.expected)
            << c.options.join(' ').toStdString();
    }
}

// For each signal, this starts from empty output and a fresh log, waits for b's model pass to
// begin, then signals only the command line.
TEST_F(BuiltInBatchTest, AStoppedRunLeavesTheSongItWasOnToBeDoneAgain)
{
    struct StopCase
    {
        int signal;
        int exitCode; ///< of the command line; -1 for killed
    };
    // SIGINT should end the command with 130. SIGKILL is not a normal exit, so finish() reports
    // -1.
    const StopCase cases[] = {{SIGKILL, -1}, {SIGINT, 130}};
    // In sorted order: a short song, a long one, a short one.
    const QString first = makeSong("a.wav");
    // At 120 s, the second song's pass lasts long enough for the signal to land during it.
    const QString second = makeSong("b.wav", 120.0);
    const QString third = makeSong("c.wav");
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.signal);
        // This clears the previous case's output, so a is separated again and not skipped.
        QDir(m_output).removeRecursively();
        QFile::remove(log());
        QProcess cli;
        start(cli, {first, second, third, "--log", log()});
        // The second song's model pass is under way.
        ASSERT_TRUE(waitForLog("Stage: Separating audio", 2));
        ::kill(static_cast<pid_t>(cli.processId()), c.signal);
        const Result stopped = finish(cli);
        EXPECT_EQ(stopped.exitCode, c.exitCode);
        // Only an interrupted command line can print its summary table; a killed one prints
        // nothing.
        if (c.signal == SIGINT) {
            EXPECT_EQ(stopped.summary(),
                (QMap<QString, QString> {{"a", "done"}, {"b", "cancelled"}, {"c", "not started"}}));
        }
        // The program goes with the command line, removing what it had not finished.
        ASSERT_TRUE(waitForProgramsToEnd());
        // Hidden is included so that dot-files left in b's folder, such as the manifest, also
        // count.
        const QStringList left = QDir(folder("b")).entryList(QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();

        // --list lines are action, input path and output folder; a is complete, while b and c are
        // due.
        const Result list = run({first, second, third, "--list"});
        EXPECT_EQ(list.stdoutLines.join('\n'),
            QStringList({"skip\t" + first + '\t' + folder("a"), "separate\t" + second + '\t' + folder("b"),
                            "separate\t" + third + '\t' + folder("c")})
                .join('\n'));
    }
    // With the long song made short, the rerun does what is missing.
    makeSong("b.wav");
    const Result again = run({first, second, third});
    EXPECT_EQ(again.exitCode, 0) << again.stderrText.toStdString();
    // Exit code 0 requires that no song failed.
    EXPECT_EQ(again.summary(), (QMap<QString, QString> {{"a", "skipped"}, {"b", "done"}, {"c", "done"}}));
}
