// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineHarness.h"
#include "separation/BuiltInSeparator.h"
#include "separation/SeparationRunner.h"

#include <QFile>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Path of the fake separator program in the test folder given by the build; SetUp points every
// engine at it instead of a real separator.
const QString kFakeProgram = QStringLiteral(VELA_SEPARATOR_TESTS "/fake-separate");

/// Cancels `engine`'s run as soon as the fake program has written its pid file, i.e. once the
/// program is really running.
class CancelOnceStarted
{
public:
    // Checks for the pid file every 20 ms on a QTimer, which fires only while a Qt event loop
    // runs, so the cancel lands while the test waits for the run; `engine` is captured by
    // reference and must outlive this object.
    CancelOnceStarted(SeparationEngine& engine, const QString& pidFile)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, &engine, pidFile] {
            if (QFile::exists(pidFile)) {
                // Stopping the timer first means `cancel` is called once, even though the pid file
                // stays in place afterwards.
                m_poll.stop();
                engine.cancel();
            }
        });
        m_poll.start(20);
    }

private:
    // Owned by value, so the connection and its captured `this` go away together with the object.
    QTimer m_poll;
};

class BuiltInRunnerTest : public ::testing::Test
{
protected:
    // Each test starts from the fake program, a `models` folder inside the harness folder, and
    // FAKE_SEPARATE_ARGS naming the file that `recordedArguments` reads back. The mode variable is
    // cleared here and in TearDown because environment variables are process-wide and a "hang"
    // would otherwise carry into later tests.
    void SetUp() override
    {
        harness.environment.separatorProgram = kFakeProgram;
        harness.environment.modelsDirectory = harness.path(QStringLiteral("models"));
        qputenv("FAKE_SEPARATE_ARGS", argsFile().toUtf8());
        qunsetenv("FAKE_SEPARATE_MODE");
    }
    void TearDown() override { qunsetenv("FAKE_SEPARATE_MODE"); }

    QString argsFile() const { return harness.path(QStringLiteral("args.txt")); }
    // Returns one argument per line and an empty list when the file was never written.
    // SkipEmptyParts drops the empty entry after the final newline, so an argument holding a line
    // break comes back in pieces.
    QStringList recordedArguments() const
    {
        QFile file(argsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    EngineHarness harness;
};

// One row of the table: the stems asked for, the quality, the model expected after `--model`, and
// the stem format with the extra arguments it should add. The default wav16 adds none.
struct ModelCase
{
    QSet<QString> ids;
    SeparationQuality quality;
    QString model;
    StemFormat format = StemFormat::wav16;
    QStringList formatArguments = {};
};

TEST_F(BuiltInRunnerTest, RunsTheProgramWithTheChosenModelAndReturnsItsStems)
{
    // The model follows from stems and quality: vocals at standard give htdemucs, drums at high
    // give htdemucs_ft, and piano or guitar give htdemucs_6s at either quality. flac and wav24
    // append a `--format` pair.
    const ModelCase cases[] = {
        {{QStringLiteral("vocals")}, SeparationQuality::standard, QStringLiteral("htdemucs")},
        {{QStringLiteral("drums")}, SeparationQuality::high, QStringLiteral("htdemucs_ft")},
        {{QStringLiteral("piano")}, SeparationQuality::high, QStringLiteral("htdemucs_6s")},
        {{QStringLiteral("guitar")}, SeparationQuality::standard, QStringLiteral("htdemucs_6s")},
        {{QStringLiteral("vocals")}, SeparationQuality::standard, QStringLiteral("htdemucs"),
            StemFormat::flac, {QStringLiteral("--format"), QStringLiteral("flac")}},
        {{QStringLiteral("bass")}, SeparationQuality::standard, QStringLiteral("htdemucs"), StemFormat::wav24,
            {QStringLiteral("--format"), QStringLiteral("wav24")}},
    };
    for (const ModelCase& c : cases) {
        // A fresh engine for each case, so settings and the recorded model cannot carry over from
        // the previous row.
        auto engine = harness.makeEngine();
        engine->setEngineKind(SeparationEngineKind::builtIn);
        engine->setQuality(c.quality);
        engine->setStemFormat(c.format);
        const SeparationRequest request = harness.request(c.ids);
        const StemTrackList tracks = await(engine->run(request));
        // On failure the stage text is streamed, so the program's error shows in the test output.
        ASSERT_EQ(engine->stage().kind(), SeparationStage::Kind::complete)
            << engine->stage().text().toStdString();
        // The tracks come from what the fake program writes, not from the stems asked for. Every
        // row, even drums, expects two tracks with vocals.wav first.
        ASSERT_EQ(tracks.size(), 2);
        EXPECT_EQ(tracks[0]->fileURL().toLocalFile(), harness.stemFolder() + QStringLiteral("/vocals.wav"));
        // `currentModel` reports the model named in the program's stage message, so it reads
        // htdemucs even in rows where `--model` was htdemucs_ft or htdemucs_6s.
        EXPECT_EQ(engine->currentModel(), QStringLiteral("htdemucs")); // as the program's stage said
        // The command line is checked in order: input path, `--output`, `--backend demucs`,
        // `--model`, `--stems`, any format pair, and `--models` last.
        EXPECT_EQ(recordedArguments(),
            (QStringList {request.inputURL.toLocalFile(), QStringLiteral("--output"), harness.stemFolder(),
                 QStringLiteral("--backend"), QStringLiteral("demucs"), QStringLiteral("--model"), c.model,
                 QStringLiteral("--stems"), request.stemsArgument()}
                + c.formatArguments
                + QStringList {QStringLiteral("--models"), harness.environment.modelsDirectory}));
    }
}

TEST_F(BuiltInRunnerTest, AMissingProgramFailsWithItsText)
{
    // With no program path, the run returns no tracks and the stage fails with the separator's
    // not-found text.
    harness.environment.separatorProgram.clear();
    auto engine = harness.makeEngine();
    engine->setEngineKind(SeparationEngineKind::builtIn);
    EXPECT_TRUE(await(engine->run(harness.request({QStringLiteral("vocals")}))).isEmpty());
    EXPECT_EQ(engine->stage(), SeparationStage::failed(BuiltInSeparator::notFoundText()));
}

TEST_F(BuiltInRunnerTest, CancelStopsTheProgram)
{
    // "hang" keeps the fake program running until it is stopped, so only the cancel can end the
    // run.
    qputenv("FAKE_SEPARATE_MODE", "hang");
    auto engine = harness.makeEngine();
    engine->setEngineKind(SeparationEngineKind::builtIn);
    // The pid file sits next to the arguments file. Its appearance is what tells CancelOnceStarted
    // that the program really started.
    const QString pidFile = argsFile() + QStringLiteral(".pid");
    CancelOnceStarted cancel(*engine, pidFile);
    EXPECT_TRUE(await(engine->run(harness.request({QStringLiteral("vocals")}))).isEmpty());
    EXPECT_EQ(engine->stage(), SeparationStage::cancelled());
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toInt());
    ASSERT_GT(pid, 0);
    // Signal 0 only tests whether the pid still names a process. A nonzero result means the cancel
    // left no running program behind.
    EXPECT_NE(::kill(pid, 0), 0) << "the program is still running";
}

// The program kept running for a batch: one start for many songs, a new one when it died or
// when the model or stems change.
class KeptProgramTest : public BuiltInRunnerTest
{
protected:
    // Switches to the batch fake program and sets FAKE_SEPARATE_STARTS to the file where each
    // start adds a line. One engine with a kept program serves every run of a test.
    void SetUp() override
    {
        BuiltInRunnerTest::SetUp();
        harness.environment.separatorProgram = QStringLiteral(VELA_SEPARATOR_TESTS "/fake-separate-batch");
        qputenv("FAKE_SEPARATE_STARTS", startsFile().toUtf8());
        engine = harness.makeEngine();
        engine->setEngineKind(SeparationEngineKind::builtIn);
        engine->setKeepsSeparatorRunning(true);
    }

    QString startsFile() const { return harness.path(QStringLiteral("starts.txt")); }
    /// The pid of every program start, oldest first.
    QList<pid_t> starts() const
    {
        QFile file(startsFile());
        QList<pid_t> pids;
        if (file.open(QIODevice::ReadOnly)) {
            // Each line begins with the start's pid; only the first space-separated field is kept,
            // and blank lines are skipped.
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    pids.append(pid_t(line.split(' ').first().toInt()));
        }
        return pids;
    }

    // The input is `<name>.wav` in the harness folder, with output under `out`. In the tests,
    // names such as fail, crash and hang go with a failed, killed or hanging run.
    SeparationRequest song(const QString& name, const QSet<QString>& ids = {QStringLiteral("vocals")}) const
    {
        return SeparationRequest::make(QUrl::fromLocalFile(harness.path(name + QStringLiteral(".wav"))),
            QUrl::fromLocalFile(harness.path(QStringLiteral("out"))), ids);
    }

    std::unique_ptr<SeparationEngine> engine;
};

TEST_F(KeptProgramTest, SongsShareOneProgramUntilItDiesOrTheRequestChanges)
{
    struct SongCase
    {
        QString name;
        QSet<QString> ids;
        QString failure; ///< the start of the failure text; empty for a song that completes
        qsizetype starts; ///< programs started so far
    };
    const QSet<QString> vocals {QStringLiteral("vocals")};
    // Traced start counts: "one" starts program 1; "fail" and "two" reuse it; "crash" ends it by
    // signal 9 with the count still 1; "three" needs start 2; "four" asks for drums instead of
    // vocals, which forces start 3.
    const SongCase cases[] = {
        {QStringLiteral("one"), vocals, {}, 1},
        {QStringLiteral("fail"), vocals, QStringLiteral("Could not read the song"), 1},
        {QStringLiteral("two"), vocals, {}, 1},
        {QStringLiteral("crash"), vocals, QStringLiteral("Separation was stopped by signal 9"), 1},
        {QStringLiteral("three"), vocals, {}, 2},
        {QStringLiteral("four"), {QStringLiteral("drums")}, {}, 3},
    };
    for (const SongCase& c : cases) {
        const SeparationRequest request = song(c.name, c.ids);
        const StemTrackList tracks = await(engine->run(request));
        // Completed tracks are expected in the runner's output folder for this request, not in the
        // harness stem folder.
        const QString folder = SeparationRunner::outputDirectory(request);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(engine->stage().kind(), SeparationStage::Kind::complete)
                << c.name.toStdString() << ": " << engine->stage().text().toStdString();
            ASSERT_EQ(tracks.size(), 2) << c.name.toStdString();
            EXPECT_EQ(tracks[0]->fileURL().toLocalFile(), folder + QStringLiteral("/vocals.wav"));
        } else {
            EXPECT_EQ(engine->stage().kind(), SeparationStage::Kind::failed) << c.name.toStdString();
            EXPECT_TRUE(engine->stage().text().startsWith(c.failure)) << engine->stage().text().toStdString();
            EXPECT_TRUE(tracks.isEmpty());
        }
        // The count after each song shows whether that song reused the kept program or started a
        // new one.
        EXPECT_EQ(starts().size(), c.starts) << c.name.toStdString();
    }

    // A name that cannot travel in one line of input gets a program of its own.
    const SeparationRequest odd = song(QStringLiteral("line\nbreak"), {QStringLiteral("drums")});
    await(engine->run(odd));
    // The start count stays at 3, and the arguments file shows a program run with the path on its
    // command line.
    EXPECT_EQ(starts().size(), 3);
    EXPECT_EQ(recordedArguments().value(0), harness.path(QStringLiteral("line")))
        << "the input path (the record of it is cut at its line break)";
    EXPECT_TRUE(recordedArguments().contains(QStringLiteral("--output")));

    // Told no song follows, the program ends by itself.
    const pid_t last = starts().constLast();
    engine->setKeepsSeparatorRunning(false);
    // Turning keeping off must let that program exit within 5 s; signal 0 failing shows it is
    // gone.
    EXPECT_TRUE(QTest::qWaitFor([last] { return ::kill(last, 0) != 0; }, 5000));
}

TEST_F(KeptProgramTest, CancelStopsTheProgramAndTheNextSongStartsAnother)
{
    const QString pidFile = startsFile() + QStringLiteral(".pid");
    // This pid file sits next to the starts file. The cancel fires once the kept program has
    // started.
    CancelOnceStarted cancel(*engine, pidFile);
    EXPECT_TRUE(await(engine->run(song(QStringLiteral("hang")))).isEmpty());
    EXPECT_EQ(engine->stage(), SeparationStage::cancelled());
    ASSERT_EQ(starts().size(), 1);
    EXPECT_NE(::kill(starts().first(), 0), 0) << "the program is still running";

    // After a cancel the next song still completes, but in a second program, as the count of 2
    // shows.
    EXPECT_EQ(await(engine->run(song(QStringLiteral("after")))).size(), 2);
    EXPECT_EQ(engine->stage().kind(), SeparationStage::Kind::complete);
    EXPECT_EQ(starts().size(), 2);
}

} // namespace
