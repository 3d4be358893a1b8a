// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PlaybackRenderer.h"
#include "AudioTestSupport.h"
#include "audio/StemMixer.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>
#include <vector>

using namespace AudioTestSupport;

namespace {
// The stems below are decoded at this rate and the renderer is prepared at it too, so one stem
// frame becomes exactly one output frame in the equality checks.
constexpr double kRate = 44100.0;

// The sample function is called once for every frame of every channel, and its value is written
// straight into that channel's plane.
DecodedStemPtr makeStem(int channels, long long frames, const std::function<float(long long, int)>& sample)
{
    auto stem = std::make_shared<DecodedStem>(channels, frames, kRate);
    for (int c = 0; c < channels; ++c)
        for (long long i = 0; i < frames; ++i)
            stem->plane(c)[i] = sample(i, c);
    return stem;
}

// Renders `frames` frames in blocks of `block` into two planes.
std::vector<std::vector<float>> renderFrames(PlaybackRenderer& renderer, long long frames, int block)
{
    std::vector<std::vector<float>> planes(2, std::vector<float>(std::size_t(frames)));
    // The last block is shorter than the rest. For example, 13000 frames in blocks of 333 make 39
    // full blocks (12987 frames) and then one block of 13.
    for (long long done = 0; done < frames; done += block) {
        const int n = int(std::min<long long>(block, frames - done));
        float* out[] = {planes[0].data() + done, planes[1].data() + done};
        renderer.render(out, 2, n);
    }
    return planes;
}
} // namespace

TEST(PlaybackRenderer, TheLoopWrapsSampleExactlyApartFromTheCrossfade)
{
    const DecodedStemPtr stem = makeStem(1, 20000, [](long long i, int) { return noise(7, i, 0); });
    StemMixer mixer;
    mixer.setStems({{stem, 1.0f}});
    mixer.setPlaying(true);
    PlaybackRenderer renderer(mixer);
    renderer.prepare(kRate, 2);
    // The loop is [1000, 5000) and playback starts at 4000. The first 1000 frames reach the loop
    // end, then each pass is 4000 frames, so 1000 + 3 * 4000 covers exactly three passes.
    renderer.setLoop(1000, 5000);
    renderer.seek(4000);

    constexpr int fade = PlaybackRenderer::kLoopCrossfadeFrames;
    // Blocks of 333 frames, so the wraps fall inside blocks and the crossfade spans two.
    const auto out = renderFrames(renderer, 1000 + 3 * 4000, 333);
    const float* source = stem->plane(0);
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(out[0][i], source[4000 + i]) << "before the first wrap, frame " << i;
    for (int pass = 0; pass < 3; ++pass) {
        const std::size_t wrapAt = 1000 + std::size_t(pass) * 4000;
        // From the end of the crossfade on, the output must equal the loop start bit for bit. The
        // mono stem reaches both output channels unchanged.
        for (std::size_t i = fade; i < 4000; ++i) {
            ASSERT_EQ(out[0][wrapAt + i], source[1000 + i]) << "pass " << pass << ", frame " << i;
            ASSERT_EQ(out[1][wrapAt + i], source[1000 + i]);
        }
        // Inside the crossfade: neither silent nor louder than the two sources together.
        for (std::size_t i = 0; i < fade; ++i)
            ASSERT_LE(std::abs(out[0][wrapAt + i]),
                std::abs(source[1000 + i]) + std::abs(source[5000 + i]) + 1e-6f);
    }
    // Three whole passes end exactly at the loop end, so the position should have wrapped to 1000,
    // the lowest value these bounds allow.
    EXPECT_GE(renderer.position(), 1000);
    EXPECT_LT(renderer.position(), 5000);

    // An empty loop plays straight on past the old end.
    renderer.setLoop(0, 0);
    renderer.seek(4900);
    const auto straight = renderFrames(renderer, 400, 128);
    for (std::size_t i = 0; i < 400; ++i)
        ASSERT_EQ(straight[0][i], source[4900 + i]);
}

TEST(PlaybackRenderer, UntouchedTempoAndKeyAreBitExactBeforeAndAfterStretching)
{
    auto sample = [](long long i, int c) { return noise(3, i, c) * 0.5f; };
    const DecodedStemPtr stem = makeStem(2, 3 * 44100, sample);
    // The reference mixer renders all 20000 frames in one call and the renderer uses 512-frame
    // blocks. Equal output shows that tempo 1.0 with no transposition changes neither the samples
    // nor how the blocks fall.
    StemMixer reference;
    reference.setStems({{stem, 0.7f}});
    reference.setPlaying(true);
    StemMixer mixer;
    mixer.setStems({{stem, 0.7f}});
    mixer.setPlaying(true);
    PlaybackRenderer renderer(mixer);
    renderer.prepare(kRate, 2);
    renderer.setTempoAndPitch(1.0, 0);

    const auto out = renderFrames(renderer, 20000, 512);
    std::vector<float> left(20000), right(20000);
    float* planes[] = {left.data(), right.data()};
    reference.render(planes, 2, 20000);
    EXPECT_EQ(out[0], left);
    EXPECT_EQ(out[1], right);

    // Stretch for a while, then back: the mixer plays untouched again from where it was heard.
    renderer.setTempoAndPitch(0.8, 2);
    // Stretching is reported from the first block rendered after the change.
    renderFrames(renderer, 512, 512);
    EXPECT_TRUE(renderer.isStretching());
    for (int i = 0; i < 200; ++i) {
        renderFrames(renderer, 512, 512);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    renderer.setTempoAndPitch(1.0, 0);
    // Small blocks are rendered until stretching ends, giving up after five seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (renderer.isStretching() && std::chrono::steady_clock::now() < deadline) {
        renderFrames(renderer, 64, 64);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(renderer.isStretching());
    renderFrames(renderer, 64, 64); // the fade-in block
    const std::int64_t from = renderer.position();
    EXPECT_GT(from, 20000);
    // The 0.7 is the stem's gain. From here the output must match the source exactly, starting at
    // the song position reached after stretching.
    const auto after = renderFrames(renderer, 4096, 512);
    for (std::size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(after[0][i], sample(from + std::int64_t(i), 0) * 0.7f) << i;
}

TEST(PlaybackRenderer, StemsStayAlignedWhileStretchedAcrossSeeksAndLoops)
{
    // The same music in two stems, one per channel: any frame of offset between the stems
    // shows as a difference between the channels.
    auto music = [](long long i) {
        // Two sines plus a 200-frame click every 11025 frames give sharp onsets. Any offset
        // between the stems would show there as a difference between the channels.
        const double t = double(i) / kRate;
        return float(0.3 * std::sin(2 * std::numbers::pi * 220 * t)
            + 0.2 * std::sin(2 * std::numbers::pi * 331 * t) + ((i % 11025) < 200 ? 0.3 : 0.0));
    };
    const long long frames = 10 * 44100;
    StemMixer mixer;
    // The first stem sounds only in the left channel and the second only in the right, so each
    // output channel carries one stem.
    mixer.setStems({{makeStem(2, frames, [&](long long i, int c) { return c == 0 ? music(i) : 0.0f; }), 1.0f},
        {makeStem(2, frames, [&](long long i, int c) { return c == 1 ? music(i) : 0.0f; }), 1.0f}});
    mixer.setPlaying(true);
    PlaybackRenderer renderer(mixer);
    renderer.prepare(kRate, 2);
    renderer.setTempoAndPitch(0.8, 2);

    double largest = 0.0;
    // Renders until `blocks` blocks with sound came out: a busy machine may leave gaps.
    auto play = [&](int blocks) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (blocks > 0 && std::chrono::steady_clock::now() < deadline) {
            const auto out = renderFrames(renderer, 512, 512);
            float loudest = 0.0f;
            for (std::size_t i = 0; i < 512; ++i) {
                // `largest` takes every block into account, silent ones included.
                largest = std::max(largest, double(std::abs(out[0][i] - out[1][i])));
                loudest = std::max(loudest, std::abs(out[0][i]));
            }
            blocks -= loudest > 0.05f ? 1 : 0;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        EXPECT_EQ(blocks, 0) << "the stage fell silent";
    };
    play(100);
    renderer.seek(5 * 44100 + 123);
    play(100);
    // The loop is 20000 frames long from 2 s, and the seek lands 1000 frames before its end, so
    // the wrap happens while stretching.
    renderer.setLoop(2 * 44100, 2 * 44100 + 20000);
    renderer.seek(2 * 44100 + 19000);
    play(200);
    EXPECT_TRUE(renderer.isStretching());
    // One block of slack on each side of the loop range.
    EXPECT_GE(renderer.position(), 2 * 44100 - 512);
    EXPECT_LT(renderer.position(), 2 * 44100 + 20000 + 512);
    // The largest difference between the channels stays below 1e-3 across the seek and the loop
    // wraps, which is how the test shows the two stems stayed aligned.
    EXPECT_LT(largest, 1e-3);
}
