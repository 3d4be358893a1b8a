// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/SegmentSplit.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using vela::neural::SegmentSplit;

namespace {

// Runs the trial as the applies do: asks the width, "runs" that many segments in the time the
// table gives per segment for that width, and returns the widths asked in order.
std::vector<int> runTrial(SegmentSplit& split, double warmUpSeconds,
    const std::vector<std::pair<int, double>>& perSegment, int batches)
{
    std::vector<int> asked;
    for (int b = 0; b < batches; ++b) {
        const int width = split.width();
        asked.push_back(width);
        double seconds = warmUpSeconds;
        if (b > 0)
            for (const auto& [w, s] : perSegment)
                if (w == width)
                    seconds = s * width;
        split.record(width, seconds);
    }
    return asked;
}

} // namespace

TEST(SegmentSplit, TheFirstSegmentIsUntimedAndAWiderSplitMustClearlyWin)
{
    ::unsetenv("VELA_SEGMENTS_AT_ONCE");
    struct Case
    {
        const char* what;
        int threads;
        double warmUp;
        std::vector<std::pair<int, double>> perSegment;
        std::vector<int> asked;
    };
    const Case cases[] = {
        // A slow first segment is not held against one at a time.
        {"2x2 5 % faster than 1x4: not worth a second segment's memory", 4, 100.0,
            {{1, 10.0}, {2, 9.5}, {4, 9.4}}, {1, 1, 2, 4, 1, 1}},
        {"2x2 clearly beats 1x4, 4x1 only slightly beats 2x2", 4, 50.0, {{1, 10.0}, {2, 8.0}, {4, 7.5}},
            {1, 1, 2, 4, 2, 2}},
        {"4x1 clearly beats 2x2", 4, 50.0, {{1, 10.0}, {2, 8.5}, {4, 7.0}}, {1, 1, 2, 4, 4, 4}},
        {"one at a time fastest", 4, 1.0, {{1, 8.0}, {2, 10.0}, {4, 12.0}}, {1, 1, 2, 4, 1, 1}},
        {"eight threads: 4x2", 8, 50.0, {{1, 10.0}, {2, 8.0}, {4, 6.0}, {8, 5.8}}, {1, 1, 2, 4, 8, 4, 4}},
    };
    for (const Case& c : cases) {
        SegmentSplit split(c.threads, 100);
        EXPECT_EQ(runTrial(split, c.warmUp, c.perSegment, int(c.asked.size())), c.asked) << c.what;
    }
}

TEST(SegmentSplit, NoTrialWhenItCannotPayOff)
{
    ::unsetenv("VELA_SEGMENTS_AT_ONCE");
    // Fewer than four threads are not split; four threads try 1 + 1 + 2 + 4 segments, so a song
    // needs twice that.
    for (const auto& [threads, segments] :
        std::vector<std::pair<int, int64_t>> {{1, 100}, {2, 100}, {3, 100}, {4, 15}}) {
        SegmentSplit split(threads, segments);
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(split.width(), 1) << threads << " threads, " << segments << " segments";
            split.record(1, 1.0);
        }
    }
    SegmentSplit enough(4, 16);
    enough.record(enough.width(), 1.0);
    enough.record(enough.width(), 1.0);
    EXPECT_EQ(enough.width(), 2);
}

TEST(SegmentSplit, AFixedWidthSkipsTheTrial)
{
    ::setenv("VELA_SEGMENTS_AT_ONCE", "2", 1);
    SegmentSplit split(2, 100);
    EXPECT_EQ(split.width(), 2);
    ::setenv("VELA_SEGMENTS_AT_ONCE", "3", 1); // more than the threads: ignored
    SegmentSplit tooWide(2, 100);
    EXPECT_EQ(tooWide.width(), 1);
    ::unsetenv("VELA_SEGMENTS_AT_ONCE");
}
