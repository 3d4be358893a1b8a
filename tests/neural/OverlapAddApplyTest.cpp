// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/OverlapAddApply.h"

#include <gtest/gtest.h>
#include <torch/torch.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using vela::neural::OverlapAddApply;
using vela::neural::OverlapAddOptions;

namespace {

struct ApplyRun
{
    std::vector<std::vector<float>> out; // per source × channel
    int64_t segments = 0;
    int64_t segmentsTotal = 0;
    bool finished = false;
    size_t threads = 0; // distinct threads the model ran on
};

// Source 0 is the chunk itself, source 1 its negation: a misplaced or mis-padded chunk, or
// weights that do not sum back to one, show in the output.
ApplyRun apply(const OverlapAddOptions& o, const std::vector<float>& interleaved,
    const std::vector<int64_t>& pushes, int64_t stopAfter = -1)
{
    const int64_t frames = static_cast<int64_t>(interleaved.size()) / o.channels;
    ApplyRun run;
    run.out.resize(o.sources * o.channels);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    auto forward = [&](const torch::Tensor& chunk) {
        {
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        std::vector<torch::Tensor> stems;
        for (int64_t s = 0; s < o.sources; ++s)
            stems.push_back(s % 2 == 0 ? chunk.clone() : -chunk);
        return torch::stack(stems, 1);
    };
    OverlapAddApply a(
        forward, o, frames,
        [&](const float* const* out, int64_t n) {
            for (size_t k = 0; k < run.out.size(); ++k)
                run.out[k].insert(run.out[k].end(), out[k], out[k] + n);
        },
        [&](int64_t done, int64_t total) {
            run.segments = done;
            run.segmentsTotal = total;
            return done != stopAfter;
        });
    int64_t at = 0;
    for (size_t i = 0; at < frames; ++i) {
        const int64_t n = std::min(pushes[i % pushes.size()], frames - at);
        if (!a.push(interleaved.data() + at * o.channels, n))
            return run;
        at += n;
    }
    run.finished = a.finish();
    run.threads = threads.size();
    return run;
}

std::vector<float> signal(int64_t frames, int64_t channels)
{
    std::vector<float> s(frames * channels);
    for (int64_t i = 0; i < frames * channels; ++i)
        s[i] = std::sin(0.37f * static_cast<float>(i)) + 0.001f * static_cast<float>(i % 97);
    return s;
}

} // namespace

TEST(OverlapAddApplyTest, AnIdentityModelGivesTheSongBackWhateverTheGeometry)
{
    struct Case
    {
        int64_t chunk, overlap, channels, frames;
        std::vector<int64_t> pushes;
    };
    const Case cases[] = {
        {1000, 2, 2, 5321, {1, 777, 4099}}, // reflect-padded borders, a zero-padded last chunk
        {1000, 4, 1, 5000, {5000}}, // one push
        {1000, 3, 2, 1300, {13}}, // too short for border padding
        {1000, 2, 2, 400, {400}}, // shorter than half a chunk: zero-padded
        {2000, 5, 2, 20011, {4096}},
    };
    for (const Case& c : cases) {
        const OverlapAddOptions o {c.chunk, c.overlap, c.channels, 2};
        const std::vector<float> in = signal(c.frames, c.channels);
        const ApplyRun run = apply(o, in, c.pushes);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.segmentsTotal, OverlapAddApply::chunkCount(o, c.frames));
        EXPECT_EQ(run.segments, run.segmentsTotal);
        for (int64_t s = 0; s < 2; ++s)
            for (int64_t ch = 0; ch < c.channels; ++ch) {
                const auto& out = run.out[s * c.channels + ch];
                ASSERT_EQ(static_cast<int64_t>(out.size()), c.frames) << c.frames;
                double worst = 0;
                for (int64_t f = 0; f < c.frames; ++f)
                    worst
                        = std::max(worst, std::abs(double(out[f]) - (s ? -1 : 1) * in[f * c.channels + ch]));
                EXPECT_LT(worst, 1e-5)
                    << "chunk " << c.chunk << " overlap " << c.overlap << " frames " << c.frames;
            }
    }
}

TEST(OverlapAddApplyTest, StopsWhenTheSegmentCallbackSaysSoAndRefusesExtraFrames)
{
    const OverlapAddOptions o {1000, 2, 2, 1};
    const std::vector<float> in = signal(6000, 2);
    const ApplyRun run = apply(o, in, {700}, 3);
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(run.segments, 3);

    OverlapAddApply a([](const torch::Tensor& c) { return c.unsqueeze(1); }, o, 10, nullptr, nullptr);
    EXPECT_THROW(a.finish(), std::logic_error);
    EXPECT_THROW(a.push(in.data(), 11), std::logic_error);
    EXPECT_EQ(OverlapAddApply::chunkCount(o, 0), 0);
}

// Chunks run at once (each on its share of the threads) are added in chunk order: the song comes
// back the same, chunk by chunk, whether one, two or the measured number run at a time, and
// with two at once the model runs on two threads.
TEST(OverlapAddApplyTest, ChunksAtOnceGiveTheSameOutput)
{
    const OverlapAddOptions o {1000, 2, 2, 2};
    const std::vector<float> in = signal(5321, 2);
    at::set_num_threads(2);
    std::vector<ApplyRun> runs;
    for (const char* width : {"1", "2", ""}) {
        if (*width)
            setenv("VELA_SEGMENTS_AT_ONCE", width, 1);
        else
            unsetenv("VELA_SEGMENTS_AT_ONCE");
        runs.push_back(apply(o, in, {1, 777, 4099}));
    }
    at::set_num_threads(1);
    for (const ApplyRun& run : runs) {
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.segments, runs[0].segments);
        EXPECT_EQ(run.out, runs[0].out);
    }
    EXPECT_EQ(runs[0].threads, 1u);
    EXPECT_GE(runs[1].threads, 2u);
}
