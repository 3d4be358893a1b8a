// SPDX-License-Identifier: GPL-3.0-or-later
#include "NeuralFixtures.h"

#include "neural/demucs/ModelBag.h"
#include "neural/demucs/StreamingApply.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace vela::neural::test {
namespace {

// Everything the output and progress callbacks recorded during one streamed apply.
struct Collected
{
    std::vector<std::vector<float>> planes; // source * channels + channel
    // (done, total) pairs in the order the progress callback received them.
    std::vector<std::pair<int64_t, int64_t>> progress;
    // For example, a 26460-frame song gives 8268, 16536, 24804 and 26460.
    std::vector<int64_t> deliveredAtSegment; // frames delivered when each segment finished
};

/// Streams `frames` frames of the fixture mix through the bag in pushes of `chunk` frames.
Collected run(const std::shared_ptr<const ModelBag>& bag, int64_t frames, int64_t chunk)
{
    // The mix is interleaved stereo, so a push at frame `at` starts at float at × 2.
    const std::vector<float> mix = readFloats(fixture("mix.f32"));
    Collected c;
    // Plane p collects source p / channels, channel p % channels, and grows by n frames on every
    // output call.
    const size_t planes = bag->sources().size() * bag->audioChannels();
    c.planes.resize(planes);
    StreamingApply apply(
        bag, frames,
        [&](const float* const* out, int64_t n) {
            for (size_t p = 0; p < planes; ++p)
                c.planes[p].insert(c.planes[p].end(), out[p], out[p] + n);
        },
        [&](int64_t done, int64_t total) {
            // Plane 0's length at this point counts the frames already delivered before this
            // segment's report. Returning true lets the apply continue.
            c.progress.emplace_back(done, total);
            c.deliveredAtSegment.push_back(static_cast<int64_t>(c.planes[0].size()));
            return true;
        });
    // The last push is shorter. For example, 26460 frames at 777 give 34 full pushes and one of 42
    // frames.
    for (int64_t at = 0; at < frames; at += chunk)
        EXPECT_TRUE(apply.push(mix.data() + at * 2, std::min(chunk, frames - at)));
    EXPECT_TRUE(apply.finish());
    return c;
}

// One row of floats per line of bag_weights.txt. A blank line yields an empty row.
std::vector<std::vector<float>> bagWeights()
{
    std::istringstream in(readBytes(fixture("bag_weights.txt")));
    std::vector<std::vector<float>> rows;
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        rows.emplace_back(std::istream_iterator<float>(row), std::istream_iterator<float>());
    }
    return rows;
}

// A parameterised case: the model files, whether bag weights apply, the song length, the push size
// and the reference output file.
struct ApplyCase
{
    const char* name;
    std::vector<const char*> models;
    bool weighted;
    int64_t frames;
    int64_t chunk;
    const char* reference;
};

class StreamingApplyTest : public ::testing::TestWithParam<ApplyCase>
{
};

TEST_P(StreamingApplyTest, EqualsTheReferenceApply)
{
    const ApplyCase& c = GetParam();
    std::vector<std::string> paths;
    for (const char* m : c.models)
        paths.push_back(fixture(m));
    // Unweighted cases pass an empty weight list.
    auto bag = ModelBag::load(paths, c.weighted ? bagWeights() : std::vector<std::vector<float>> {});
    const Collected out = run(bag, c.frames, c.chunk);

    const int64_t sources = static_cast<int64_t>(bag->sources().size());
    const std::vector<float> ref = readFloats(fixture(c.reference));
    // The reference holds, per source, the left plane then the right plane, so source s starts at
    // s × 2 × frames.
    ASSERT_EQ(static_cast<int64_t>(ref.size()), sources * 2 * c.frames);
    for (int64_t s = 0; s < sources; ++s) {
        std::vector<float> ours;
        for (int64_t ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(static_cast<int64_t>(out.planes[s * 2 + ch].size()), c.frames);
            ours.insert(ours.end(), out.planes[s * 2 + ch].begin(), out.planes[s * 2 + ch].end());
        }
        EXPECT_GE(sdr(ref.data() + s * 2 * c.frames, ours.data(), 2 * c.frames), 60.0) << bag->sources()[s];
    }
    // One report per segment of every model, counting up to the announced total.
    const int64_t segments = static_cast<int64_t>(c.models.size()) * ((c.frames + 8268 - 1) / 8268);
    ASSERT_EQ(static_cast<int64_t>(out.progress.size()), segments);
    for (size_t i = 0; i < out.progress.size(); ++i)
        EXPECT_EQ(out.progress[i], std::make_pair(static_cast<int64_t>(i + 1), segments));
}

// 26460 frames: four segments of 11025 at stride 8268, the last one partial.
INSTANTIATE_TEST_SUITE_P(Models, StreamingApplyTest,
    ::testing::Values(ApplyCase {"four_sources_half", {"small4.th"}, false, 26460, 1000, "small4_apply.f32"},
        ApplyCase {"four_sources_float", {"small4_f32.th"}, false, 26460, 26460, "small4_apply.f32"},
        ApplyCase {"six_sources", {"small6.th"}, false, 26460, 4097, "small6_apply.f32"},
        ApplyCase {"bag", {"bag_a.th", "bag_b.th"}, true, 26460, 777, "bag_apply.f32"},
        ApplyCase {"shorter_than_a_segment", {"small4.th"}, false, 5000, 333, "small4_short_apply.f32"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamingApplyStreamTest, DeliversEachSegmentAsSoonAsItIsFinal)
{
    // 26460 frames pushed 512 at a time.
    auto bag = ModelBag::load({fixture("small4.th")});
    const Collected out = run(bag, 26460, 512);
    // After segment k only frames before the next segment's start are final.
    EXPECT_EQ(out.deliveredAtSegment, (std::vector<int64_t> {8268, 16536, 24804, 26460}));
}

// Segments run at once (each on its share of the threads) are added in the order one at a time
// adds them: the bag's output, eight segments over two models, is the same but for the rounding
// that a product split over another number of threads has.
TEST(StreamingApplyStreamTest, SegmentsAtOnceGiveTheSameOutput)
{
    auto bag = ModelBag::load({fixture("bag_a.th"), fixture("bag_b.th")}, bagWeights());
    // The compute threads go back to setComputeThreads(0) before any assertion runs, so a failing
    // check cannot leave them at 2 for later tests.
    setComputeThreads(2);
    std::vector<Collected> outs;
    for (const char* width : {"1", "2"}) {
        setenv("VELA_SEGMENTS_AT_ONCE", width, 1);
        outs.push_back(run(bag, 26460, 777));
    }
    unsetenv("VELA_SEGMENTS_AT_ONCE");
    setComputeThreads(0);
    EXPECT_EQ(outs[0].progress, outs[1].progress);
    ASSERT_EQ(outs[0].planes.size(), outs[1].planes.size());
    for (size_t p = 0; p < outs[0].planes.size(); ++p) {
        ASSERT_EQ(outs[0].planes[p].size(), 26460u);
        ASSERT_EQ(outs[1].planes[p].size(), 26460u);
        // 100 dB allows only the rounding differences, not a misplaced or missing segment.
        EXPECT_GE(sdr(outs[0].planes[p].data(), outs[1].planes[p].data(), 26460), 100.0) << p;
    }
}

// The progress callback returns true on its first call and false on its second, so the apply stops
// after two segments.
TEST(StreamingApplyStreamTest, StopsWhenTheCallbackSaysSo)
{
    auto bag = ModelBag::load({fixture("small4.th")});
    const std::vector<float> mix = readFloats(fixture("mix.f32"));
    int calls = 0;
    int64_t delivered = 0;
    StreamingApply apply(
        bag, 26460, [&](const float* const*, int64_t n) { delivered += n; },
        [&](int64_t, int64_t) { return ++calls < 2; });
    // The whole song goes in one push; that push reports the stop by returning false, and finish
    // afterwards still returns false.
    EXPECT_FALSE(apply.push(mix.data(), 26460));
    EXPECT_FALSE(apply.finish());
    EXPECT_EQ(calls, 2);
    // Output for the two finished segments arrives before the second report: 2 × 8268 = 16536
    // frames.
    EXPECT_EQ(delivered, 16536);
}

TEST(StreamingApplyStreamTest, RejectsMisuse)
{
    auto bag = ModelBag::load({fixture("small4.th")});
    const std::vector<float> mix = readFloats(fixture("mix.f32"));
    // A 100-frame apply with null callbacks: finish before any push throws, and so does a push of
    // more than the 100 frames announced.
    StreamingApply apply(bag, 100, nullptr, nullptr);
    EXPECT_THROW(apply.finish(), std::logic_error); // before all frames
    EXPECT_THROW(apply.push(mix.data(), 101), std::logic_error);
    EXPECT_THROW(StreamingApply(bag, 100, nullptr, nullptr, 1.0), std::invalid_argument);

    // With zero frames, finish succeeds without any push and the output callback is never called.
    StreamingApply empty(
        bag, 0, [](const float* const*, int64_t) { ADD_FAILURE() << "nothing to deliver"; }, nullptr);
    EXPECT_TRUE(empty.finish());
}

} // namespace
} // namespace vela::neural::test
