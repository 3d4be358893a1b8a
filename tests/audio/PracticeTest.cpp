// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioTestSupport.h"
#include "audio/AudioEngine.h"
#include "audio/PracticeControls.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using namespace AudioTestSupport;

namespace {
constexpr int kRate = 8000;

class PracticeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_engine = std::make_unique<AudioEngine>(std::make_unique<ManualOutput>());
        m_practice = m_engine->practice();
    }

    // Two 10-second stems, a ramp (every frame different) and a burst just after 2.5 s.
    void loadSong()
    {
        const StemTrackList tracks {makeTrack(writeWav(m_dir.filePath(QStringLiteral("ramp.wav")), kRate, 1,
                                        10 * kRate, [](long long i, int) { return float(i) / 1048576.0f; })),
            makeTrack(writeWav(m_dir.filePath(QStringLiteral("burst.wav")), kRate, 2, 10 * kRate,
                [](long long i, int) { return i >= 20300 && i < 20500 ? 0.75f : 0.0f; }))};
        m_tracks = tracks;
        const auto error = QCoro::waitFor(m_engine->loadTracks(tracks));
        ASSERT_FALSE(error) << error->description().toStdString();
    }

    // Renders mono frames through what the output plays, then lets the clock read them.
    std::vector<float> play(long long frames, int block = 400)
    {
        std::vector<float> out(static_cast<std::size_t>(frames));
        for (long long done = 0; done < frames; done += block) {
            // The stems stream from disk: a hand-driven output waits for them as a device never has to.
            m_engine->waitUntilBuffered(5000);
            float* planes[] = {out.data() + done};
            m_engine->renderer().render(planes, 1, int(std::min<long long>(block, frames - done)));
        }
        m_engine->updatePosition();
        return out;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<AudioEngine> m_engine;
    PracticeControls* m_practice = nullptr;
    StemTrackList m_tracks;
};
} // namespace

TEST_F(PracticeTest, TempoAndTransposeStayOnTheirSteps)
{
    struct Case
    {
        double asked;
        double tempo;
    };
    for (const Case& c : {Case {0.42, 0.5}, Case {1.73, 1.5}, Case {0.83, 0.85}, Case {0.999, 1.0},
             Case {std::nan(""), 1.0}, Case {1.25, 1.25}}) {
        m_practice->setTempo(c.asked);
        EXPECT_DOUBLE_EQ(m_practice->tempo(), c.tempo) << c.asked;
    }
    m_practice->setSemitones(15);
    EXPECT_EQ(m_practice->semitones(), 12);
    m_practice->setSemitones(-40);
    EXPECT_EQ(m_practice->semitones(), -12);
}

TEST_F(PracticeTest, EnvelopesArriveWithTheStemsAndShowTheBurstWhereItIs)
{
    loadSong();
    ASSERT_EQ(m_engine->totalFrames(), 10 * kRate);
    const PeakEnvelopePtr burst = m_engine->envelope(m_tracks[1]->id());
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->frameCount(), 10 * kRate);
    std::vector<PeakEnvelope::Peak> columns(100);
    burst->columns(0, m_engine->totalFrames(), columns);
    EXPECT_NEAR(columns[25].max, 0.75f, 0.001f);
    EXPECT_EQ(columns[24].max, 0.0f);
    EXPECT_EQ(columns[27].max, 0.0f);
    m_engine->unloadAll();
    EXPECT_FALSE(m_engine->envelope(m_tracks[1]->id()));
}

TEST_F(PracticeTest, TheLoopKeysMarkTheEndsAtThePositionAndASeekOutsideSwitchesTheLoopOff)
{
    loadSong();
    m_engine->seek(2.0);
    m_practice->setLoopStart(m_engine->currentTime());
    EXPECT_TRUE(m_practice->isLoopEnabled());
    EXPECT_DOUBLE_EQ(m_practice->loopStart(), 2.0);
    EXPECT_DOUBLE_EQ(m_practice->loopEnd(), 10.0) << "no end yet: the song's end";

    m_engine->play();
    play(8 * kRate); // 2 s -> the loop wraps at 10 s back to 2 s, one second at a time
    m_engine->seek(3.0);
    m_practice->setLoopEnd(m_engine->currentTime());
    EXPECT_DOUBLE_EQ(m_practice->loopEnd(), 3.0);
    // The end was marked at the position: playback goes back to the start of the loop.
    EXPECT_DOUBLE_EQ(m_engine->currentTime(), 2.0);

    // Round and round, sample-exactly past each wrap's crossfade, and the clock follows.
    const std::vector<float> out = play(7 * kRate / 2);
    constexpr long long fade = PlaybackRenderer::kLoopCrossfadeFrames;
    for (long long i : {fade, 7999LL, 8000 + fade, 16000LL + 3210, 16000LL + 7999})
        EXPECT_FLOAT_EQ(out[std::size_t(i)], float(16000 + i % 8000) / 1048576.0f) << i;
    EXPECT_NEAR(m_engine->currentTime(), 2.5, 0.001);
    EXPECT_TRUE(m_engine->isPlaying());

    // A seek inside keeps the loop; outside it switches it off but keeps its range.
    m_engine->seek(2.9);
    EXPECT_TRUE(m_practice->isLoopEnabled());
    m_engine->seek(6.0);
    EXPECT_FALSE(m_practice->isLoopEnabled());
    EXPECT_TRUE(m_practice->hasLoop());
    EXPECT_DOUBLE_EQ(m_engine->currentTime(), 6.0);
    const std::vector<float> straight = play(kRate);
    EXPECT_FLOAT_EQ(straight[4000], float(6 * kRate + 4000) / 1048576.0f);

    // L switches it back on and playback jumps into it; Escape removes it.
    m_practice->toggleLoop();
    EXPECT_TRUE(m_practice->isLoopEnabled());
    EXPECT_DOUBLE_EQ(m_engine->currentTime(), 2.0);
    m_practice->clearLoop();
    EXPECT_FALSE(m_practice->hasLoop());
    m_practice->toggleLoop();
    EXPECT_FALSE(m_practice->isLoopEnabled()) << "nothing to switch on";
}

TEST_F(PracticeTest, AnEnabledLoopAtTheSongsEndNeverEndsPlayback)
{
    loadSong();
    m_practice->setLoop(9.0, 10.0);
    EXPECT_DOUBLE_EQ(m_engine->currentTime(), 9.0);
    m_engine->play();
    for (int i = 0; i < 30; ++i)
        play(kRate / 10);
    EXPECT_TRUE(m_engine->isPlaying());
    EXPECT_GE(m_engine->currentTime(), 9.0);
    EXPECT_LT(m_engine->currentTime(), 10.0);
}

TEST_F(PracticeTest, TheClockShowsSongTimeWhileStretched)
{
    loadSong();
    m_practice->setTempo(0.5);
    m_engine->play();
    // Two seconds of device time at half speed: one second of the song.
    long long played = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (played < 2 * kRate && std::chrono::steady_clock::now() < deadline) {
        // A device would find the stage ahead of it; a starved test thread must not count
        // blocks the stage had no chance to prepare.
        while (m_engine->renderer().isStretching() && m_engine->renderer().framesAhead() < 400
            && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::vector<float> out = play(400, 400);
        played += 400;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(m_engine->renderer().isStretching());
    EXPECT_GT(m_engine->currentTime(), 0.3);
    EXPECT_LT(m_engine->currentTime(), 1.05);
    // Pausing keeps the song position; the stretcher resumes from exactly there.
    m_engine->pause();
    const double paused = m_engine->currentTime();
    EXPECT_EQ(m_engine->renderer().position(), std::llround(paused * kRate));
}
