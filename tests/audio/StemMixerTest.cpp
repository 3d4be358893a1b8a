// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemMixer.h"
#include "AudioTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace AudioTestSupport;

namespace {
// Builds a DecodedStem at 8000 Hz, filling one plane per channel from sample(i, c).
DecodedStemPtr makeStem(int channels, long long frames, const std::function<float(long long, int)>& sample)
{
    auto stem = std::make_shared<DecodedStem>(channels, frames, 8000.0);
    for (int c = 0; c < channels; ++c)
        for (long long i = 0; i < frames; ++i)
            stem->plane(c)[i] = sample(i, c);
    return stem;
}

// Returns a mono stem that is silent except for one frame, at, which holds height.
DecodedStemPtr impulse(long long frames, long long at, float height)
{
    return makeStem(1, frames, [=](long long i, int) { return i == at ? height : 0.0f; });
}

DecodedStemPtr constant(int channels, long long frames, float value)
{
    return makeStem(channels, frames, [=](long long, int) { return value; });
}
} // namespace

// The left output sums 0.5 + 0.25 + 0.125 = 0.875. The right output sums the two mono stems plus
// 0.0625, giving 0.8125. After seeking to 1234, the impulse lands at output frame 4321 - 1234 =
// 3087. Blocks are 333 frames, and the 5000-frame stem runs out partway through.
TEST(StemMixer, ImpulsesAtTheSameFrameComeOutAtTheSameFrame)
{
    // Three stems of different lengths, blocks that do not divide anything, a seek that is not
    // block-aligned: the impulses must still add up in one single frame.
    StemMixer mixer;
    mixer.setStems({{impulse(9000, 4321, 0.5f), 1.0f}, {impulse(5000, 4321, 0.25f), 1.0f},
        {makeStem(2, 7000, [](long long i, int c) { return i == 4321 ? (c == 0 ? 0.125f : 0.0625f) : 0.0f; }),
            1.0f}});
    mixer.seek(1234);
    mixer.setPlaying(true);

    const auto out = render(mixer, 2, 6000, 333);
    for (long long i = 0; i < 6000; ++i) {
        const bool at = i == 4321 - 1234;
        ASSERT_FLOAT_EQ(out[0][std::size_t(i)], at ? 0.875f : 0.0f) << "frame " << i;
        ASSERT_FLOAT_EQ(out[1][std::size_t(i)], at ? 0.8125f : 0.0f) << "frame " << i;
    }
    // The position moves forward by every frame rendered, even after some stems have ended.
    EXPECT_EQ(mixer.position(), 1234 + 6000);
}

// A gain change takes effect as a linear ramp across the next 512-frame block. From gain 1, each
// sample drops by 1/512, so the first sample is 1 - 1/512 ≈ 0.998 and the last is 0. The block
// after that is exact silence.
TEST(StemMixer, GainChangeRampsAcrossOneBlockWithoutAJump)
{
    StemMixer mixer;
    mixer.setStems({{constant(1, 100000, 1.0f), 1.0f}});
    mixer.setPlaying(true);
    render(mixer, 1, 512);

    mixer.setGain(0, 0.0f);
    const auto ramp = render(mixer, 1, 512)[0];
    EXPECT_LT(ramp.front(), 1.0f);
    EXPECT_GT(ramp.front(), 0.99f);
    EXPECT_NEAR(ramp.back(), 0.0f, 1e-6f);
    for (std::size_t i = 1; i < ramp.size(); ++i)
        ASSERT_NEAR(ramp[i - 1] - ramp[i], 1.0f / 512.0f, 1e-5f) << "sample " << i;

    const auto after = render(mixer, 1, 512)[0];
    for (float sample : after)
        ASSERT_EQ(sample, 0.0f);
}

// Renders 1000 frames in blocks of 100 while playing. Once stopped, the output is zeros and the
// position stays at 1000, no matter how much more is rendered.
TEST(StemMixer, StoppedRendersSilenceAndKeepsItsPosition)
{
    StemMixer mixer;
    mixer.setStems({{constant(1, 10000, 0.5f), 1.0f}});
    mixer.setPlaying(true);
    render(mixer, 1, 1000, 100);
    mixer.setPlaying(false);
    const auto silence = render(mixer, 1, 1000, 100)[0];
    for (float sample : silence)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(mixer.position(), 1000);
}

TEST(StemMixer, ChannelsAreMappedToTheOutput)
{
    struct Case
    {
        int stemChannels;
        int outputChannels;
        std::vector<float> expected; // per output channel, stem channel c holds c + 1
    };
    const Case cases[] = {
        {1, 2, {1.0f, 1.0f}}, // mono feeds both sides
        {2, 2, {1.0f, 2.0f}}, {2, 1, {1.5f}}, // stereo into mono is the average
        {3, 2, {1.0f, 2.0f}}, // extra channels are left out
    };
    for (const Case& c : cases) {
        StemMixer mixer;
        // Every frame of stem channel ch holds ch + 1, so any output sample shows how the channels
        // were mapped. Sample 10 is read.
        mixer.setStems(
            {{makeStem(c.stemChannels, 100, [](long long, int ch) { return float(ch + 1); }), 1.0f}});
        mixer.setPlaying(true);
        const auto out = render(mixer, c.outputChannels, 64);
        for (int ch = 0; ch < c.outputChannels; ++ch)
            EXPECT_FLOAT_EQ(out[std::size_t(ch)][10], c.expected[std::size_t(ch)])
                << c.stemChannels << " into " << c.outputChannels << ", channel " << ch;
    }
}

// setStems hands the renderer a new set, which it picks up on the next render call. The set it
// drops is kept alive until collectGarbage runs on the calling thread. first.reset() removes the
// test's own reference, so the weak pointer tracks only what the mixer holds.
TEST(StemMixer, NewStemSetIsTakenAtTheNextBlockAndTheOldOneFreedOnCollect)
{
    StemMixer mixer;
    DecodedStemPtr first = constant(1, 10000, 0.5f);
    std::weak_ptr<const DecodedStem> firstWatch = first;
    mixer.setStems({{first, 1.0f}});
    first.reset();
    mixer.setPlaying(true);
    EXPECT_FLOAT_EQ(render(mixer, 1, 64)[0][0], 0.5f);

    mixer.setStems({{constant(1, 10000, 0.25f), 1.0f}});
    EXPECT_FLOAT_EQ(render(mixer, 1, 64)[0][0], 0.25f);
    EXPECT_FALSE(firstWatch.expired()) << "the renderer's old set waits for the main thread";
    mixer.collectGarbage();
    EXPECT_TRUE(firstWatch.expired());
}
