// SPDX-License-Identifier: GPL-3.0-or-later
#include "../audio/ToneAnalysis.h"
#include "CliRunSupport.h"
#include "separation/RunMarker.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vector>

namespace {
// This is the stem's sample rate, and the expected frame counts below are derived from it.
constexpr int kRate = 44100;

using CliRunSupport::cli;
using CliRunSupport::CliRun;

// Frames are read as full-scale ints, so two exports can be compared exactly sample by sample.
std::vector<int> pcm24(const QString& path, SF_INFO& info)
{
    return CliRunSupport::readFrames<int>(path, info);
}

class MixCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Three seconds of a 440 Hz tone with a little noise on top, so every frame differs.
        SF_INFO info {};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(QFile::encodeName(stem()).constData(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // 3 s × 44100 × 2 channels gives 264600 samples.
        std::vector<float> data(3 * kRate * 2);
        unsigned seed = 1;
        for (std::size_t i = 0; i < data.size(); ++i) {
            // Each step of this linear congruential generator adds the top 24 bits of the seed,
            // scaled into [0, 0.01), as noise. i / 2 is the frame index, so both channels share a
            // sine value.
            seed = seed * 1664525u + 1013904223u;
            data[i] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(i / 2) / kRate))
                + float(seed >> 8) / float(1 << 24) * 0.01f;
        }
        sf_writef_float(file, data.data(), 3 * kRate);
        sf_close(file);
    }

    QString stem() const { return m_dir.filePath("vocals.wav"); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};
} // namespace

TEST_F(MixCommandTest, StartAndEndCutTheMixAtExactlyTheirFrames)
{
    // The whole mix is the reference; each cut must equal its frames exactly.
    ASSERT_EQ(cli({"mix", stem(), "-o", path("whole.wav")}).exitCode, 0);
    // Minutes and seconds, hours, minutes and seconds, and plain seconds.
    struct Case
    {
        QString start, end;
        long long first, frames;
    };
    // "0:00.5" to "1.5" gives first frame 22050 and 44100 frames. "0:00:01.25" to "0:03" gives
    // 55125 and 132300 − 55125 = 77175. "2.5" to the end gives 110250 and 22050. The start to
    // "0:00.1" gives 0 and 4410.
    for (const Case& c : {Case {"0:00.5", "1.5", 22050, 44100}, Case {"0:00:01.25", "0:03", 55125, 77175},
             Case {"2.5", "", 110250, 22050}, Case {"", "0:00.1", 0, 4410}}) {
        SCOPED_TRACE((c.start + " to " + c.end).toStdString());
        QStringList args {"mix", stem(), "-o", path("part.wav")};
        if (!c.start.isEmpty())
            args << "--start" << c.start;
        if (!c.end.isEmpty())
            args << "--end" << c.end;
        const CliRun run = cli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        SF_INFO info;
        const std::vector<int> whole = pcm24(path("whole.wav"), info);
        const std::vector<int> part = pcm24(path("part.wav"), info);
        ASSERT_EQ(info.frames, c.frames);
        // This multiplies by 2 because samples are interleaved stereo.
        EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + c.first * 2));
    }
}

TEST_F(MixCommandTest, TempoAndSemitonesReachTheExport)
{
    const CliRun run = cli({"mix", stem(), "-o", path("slow.wav"), "--tempo", "0.8", "--semitones", "-2",
        "--start", "0:00.5", "--end", "0:02.5"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), path("slow.wav").toUtf8());
    SF_INFO info;
    const std::vector<int> samples = pcm24(path("slow.wav"), info);
    // Two seconds of the song at 80 %: two and a half.
    ASSERT_EQ(info.frames, 5 * kRate / 2);
    std::vector<float> left(std::size_t(info.frames));
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = float(samples[2 * i]) / 2147483648.0f;
    // Two semitones down moves 440 Hz to about 392 Hz, checked to within 1 Hz.
    EXPECT_NEAR(ToneAnalysis::dominantFrequency(left, 4096, kRate), 440.0 * std::exp2(-2.0 / 12.0), 1.0);
}

TEST_F(MixCommandTest, BadTempoKeyOrRangeIsAUsageErrorAndWritesNothing)
{
    struct Case
    {
        QStringList options;
        QString reason;
    };
    // Each bad option must give exit 2, a single stderr line starting with the command name, empty
    // stdout, and no output file. "24:00:00" parses but lies past the 3 s stems.
    const Case cases[] = {
        {{"--tempo", "0.45"}, "--tempo takes a speed from 0.5 to 1.5"},
        {{"--tempo", "1.6"}, "--tempo takes"},
        {{"--tempo", "fast"}, "--tempo takes"},
        {{"--semitones", "13"}, "--semitones takes a whole number from -12 to 12, not 13"},
        {{"--semitones", "1.5"}, "--semitones takes"},
        {{"--start", "1:60"}, "--start takes a time up to 24:00:00 such as 1:23.5"},
        // Past any song: refused as given, never echoed as a number that wrapped around.
        {{"--start", "99999999999999999999"},
            "--start takes a time up to 24:00:00 such as 1:23.5, 1:02:03 "
            "or 83.5 (seconds), not 99999999999999999999"},
        {{"--start", "9999999999:00:00"}, "--start takes"},
        {{"--end", "24:00:00.1"}, "--end takes"},
        {{"--end", "24:00:00"}, "--end 24:00:00.0 is after the end of the stems (0:03.0)"},
        {{"--start", "-1"}, "--start takes"},
        {{"--end", "1:00:60"}, "--end takes"},
        {{"--end", "0"}, "--end must be after the start of the song"},
        {{"--start", "2.5", "--end", "1"}, "--start 0:02.5 is not before --end 0:01.0"},
        {{"--end", "3.1"}, "--end 0:03.1 is after the end of the stems (0:03.0)"},
        {{"--start", "0:03"}, "--start 0:03.0 is not before the end of the stems (0:03.0)"},
        {{"--tempo"}, "--tempo needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const CliRun run = cli(QStringList {"mix", stem(), "-o", path("mix.wav")} + c.options);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith("vela-divud-cli mix: " + c.reason.toUtf8())) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(QFile::exists(path("mix.wav")));
    }
}

TEST_F(MixCommandTest, StemsOfASeparationStillRunningAreRefusedUntilItEnds)
{
    // A separation holds the folder's marker while it writes there; one that died lets go of it
    // with the process, even when the file stays behind.
    const QString marker = m_dir.filePath(".vela-divud-separating");
    QProcess holder;
    // The child opens the marker, takes an exclusive flock, and holds it for 60 s.
    holder.start("/usr/bin/python3",
        {"-c",
            "import fcntl, os, sys, time\n"
            "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT)\n"
            "fcntl.flock(fd, fcntl.LOCK_EX)\n"
            "time.sleep(60)\n",
            marker});
    ASSERT_TRUE(holder.waitForStarted());
    // The child may not hold the lock yet, so this waits until the lock shows before mixing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return RunMarker::isRunningIn(m_dir.path()); }));
    // Both a stem file and its folder are refused while the lock is held.
    for (const QString& stems : {stem(), m_dir.path()}) {
        const CliRun run = cli({"mix", stems, "-o", path("mix.wav")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains("still being separated")) << run.err.constData();
        EXPECT_FALSE(QFile::exists(path("mix.wav")));
    }
    // Killing the holder releases the flock while the marker file stays, so only the lock decides
    // whether a separation is running.
    holder.kill();
    holder.waitForFinished();
    ASSERT_TRUE(QFile::exists(marker));
    EXPECT_FALSE(RunMarker::isRunningIn(m_dir.path()));
    const CliRun run = cli({"mix", m_dir.path(), "-o", path("mix.wav")});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
}

// A broadcast recording whose audio turns from 5.1 to stereo midway, and a stem file whose
// streams turn mono at half the rate, mix whole in the shape they open with.
TEST_F(MixCommandTest, StreamsThatChangeChannelsMidwayMixWhole)
{
    struct Case
    {
        const char* name;
        double seconds;
        int channels;
    };
    // Expected channels and lengths are the shape the file opens with, not the one it switches to.
    for (const Case& c : {Case {"channel-switch.ts", 0.512, 6}, Case {"channel-switch.stem.mp4", 0.366, 2}}) {
        SCOPED_TRACE(c.name);
        const CliRun run
            = cli({"mix", QStringLiteral(VELA_TEST_DATA "/audio/") + c.name, "-o", path("m.wav")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        SF_INFO info {};
        const std::vector<int> data = pcm24(path("m.wav"), info);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_NEAR(double(info.frames) / info.samplerate, c.seconds, 0.005);
        // 1 << 19 is 1/4096 of 24-bit... full scale as read here, 2³¹.
        EXPECT_GT(*std::max_element(data.begin(), data.end()), 1 << 19); // heard, not silence
        // The output is removed so the next case cannot pass on this one's file.
        QFile::remove(path("m.wav"));
    }
}
