// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/TimeStretchStage.h"
#include "ToneAnalysis.h"
#include "audio/MixStretcher.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>
#include <vector>

namespace {
constexpr double kRate = 44100.0;

// A 440 Hz tone at 0.5 for `toneFrames` song frames, silence after; both channels alike.
class ToneSource : public TimeStretchStage::Source
{
public:
    explicit ToneSource(std::int64_t toneFrames)
        : m_toneFrames(toneFrames)
    {
    }
    std::int64_t pull(float* const* out, int channelCount, int frameCount) override
    {
        const std::int64_t start = m_position;
        for (int i = 0; i < frameCount; ++i, ++m_position) {
            const float value = m_position < m_toneFrames
                ? 0.5f * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(m_position) / kRate))
                : 0.0f;
            for (int c = 0; c < channelCount; ++c)
                out[c][i] = value;
        }
        return start;
    }
    void moveTo(std::int64_t frame) override { m_position = frame; }

private:
    std::int64_t m_toneFrames;
    std::int64_t m_position = 0;
};

// Reads `frames` frames from the stage as a callback would, in blocks of 480, waiting for the
// stage whenever it has nothing ready. Returns the left channel.
std::vector<float> collect(TimeStretchStage& stage, std::int64_t frames)
{
    std::vector<float> left(static_cast<std::size_t>(frames));
    std::vector<float> right(left.size());
    std::int64_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done < frames && std::chrono::steady_clock::now() < deadline) {
        const int n = int(std::min<std::int64_t>(480, frames - done));
        // What was not ready is read again later, so waiting leaves no silent gaps here.
        float* out[] = {left.data() + done, right.data() + done};
        const int got = stage.read(out, 2, n);
        done += got;
        if (got < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(done, frames) << "the stage fell silent";
    return left;
}
} // namespace

TEST(TimeStretchStage, TempoKeepsThePitchAndTransposeKeepsTheLength)
{
    struct Case
    {
        double tempo;
        int semitones;
        double hz;
    };
    const std::int64_t toneFrames = 2 * std::int64_t(kRate);
    for (const Case& c : {Case {0.8, 0, 440.0}, Case {1.0, 12, 880.0}, Case {1.25, -12, 220.0}}) {
        SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << ", " << c.semitones << " semitones");
        ToneSource source(toneFrames);
        TimeStretchStage stage(kRate, 2);
        stage.setParameters(c.tempo, c.semitones);
        stage.start(source, 0);
        const auto expectedLength = std::int64_t(double(toneFrames) / c.tempo);
        const std::vector<float> out = collect(stage, expectedLength + std::int64_t(kRate));
        stage.stop();

        EXPECT_NEAR(ToneAnalysis::dominantFrequency(out, 10000, kRate), c.hz, 1.0);
        // The tone starts at once (the stretcher's delay is compensated) and lasts 1/tempo as
        // long, give or take the analysis window and the stretcher's own window.
        EXPECT_NEAR(double(ToneAnalysis::soundingEnd(out, 0.15)), double(expectedLength), 0.02 * kRate);
        double sum = 0.0;
        for (std::size_t i = 0; i < 2048; ++i)
            sum += double(out[i]) * out[i];
        EXPECT_GT(std::sqrt(sum / 2048.0), 0.2);
    }
}

TEST(TimeStretchStage, TheClockCountsSongFramesAndFollowsARestart)
{
    ToneSource source(10 * std::int64_t(kRate));
    TimeStretchStage stage(kRate, 2);
    stage.setParameters(0.5, 3);
    stage.start(source, 1000);
    EXPECT_EQ(stage.heardPosition(), 1000);
    collect(stage, 44100);
    // One second played at half speed is half a second of the song.
    EXPECT_NEAR(double(stage.heardPosition()), 1000.0 + 22050.0, 300.0);

    stage.restart(300000);
    EXPECT_EQ(stage.heardPosition(), 300000);
    collect(stage, 4410);
    EXPECT_NEAR(double(stage.heardPosition()), 300000.0 + 2205.0, 300.0);
    stage.stop();
}

TEST(MixStretcher, AnExportedMixHasTheTempoAndKeyOfPlayback)
{
    struct Case
    {
        double tempo;
        int semitones;
        double hz;
    };
    const std::int64_t frames = 2 * std::int64_t(kRate);
    for (const Case& c :
        {Case {0.8, 0, 440.0}, Case {1.0, 12, 880.0}, Case {1.5, -2, 440.0 * std::exp2(-2.0 / 12)}}) {
        SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << ", " << c.semitones << " semitones");
        std::vector<float> out;
        MixStretcher stretcher(kRate, 2, c.tempo, c.semitones, [&](const float* frames, std::int64_t n) {
            for (std::int64_t i = 0; i < n; ++i)
                out.push_back(frames[2 * i]);
        });
        // Blocks of an odd size, a stereo tone.
        std::vector<float> block;
        for (std::int64_t at = 0; at < frames; at += 1000) {
            block.clear();
            for (std::int64_t i = at; i < std::min(at + 1000, frames); ++i) {
                const auto v = 0.5f * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / kRate));
                block.push_back(v);
                block.push_back(v);
            }
            stretcher.push(block.data(), std::int64_t(block.size() / 2));
        }
        stretcher.finish();

        EXPECT_EQ(std::int64_t(out.size()), std::llround(double(frames) / c.tempo));
        EXPECT_NEAR(ToneAnalysis::dominantFrequency(out, 0, kRate), c.hz, 1.0);
        double sum = 0.0;
        for (std::size_t i = 0; i < 2048; ++i)
            sum += double(out[i]) * out[i];
        EXPECT_GT(std::sqrt(sum / 2048.0), 0.2) << "the tone starts with the mix";
    }
}
