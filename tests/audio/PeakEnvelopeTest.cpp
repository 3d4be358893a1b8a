// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/PeakEnvelope.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {
// One second at 44.1 kHz, silent in the left channel; the right channel holds a burst of a
// 1 kHz sine at 0.8 in frames [burstStart, burstStart + 600).
constexpr std::int64_t kFrames = 44100;

std::vector<float> rightChannel(std::int64_t burstStart)
{
    std::vector<float> right(kFrames, 0.0f);
    for (std::int64_t i = burstStart; i < burstStart + 600; ++i)
        right[std::size_t(i)] = 0.8f * float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / 44100.0));
    return right;
}

PeakEnvelopePtr buildInOddBlocks(const std::vector<float>& left, const std::vector<float>& right)
{
    PeakEnvelopeBuilder builder;
    const std::int64_t blocks[] = {1, 4095, 333, 7};
    std::int64_t at = 0;
    for (int k = 0; at < kFrames; ++k) {
        const std::int64_t n = std::min(blocks[k % 4], kFrames - at);
        const float* planes[] = {left.data() + at, right.data() + at};
        builder.push(planes, 2, n);
        at += n;
    }
    return builder.finish();
}
} // namespace

TEST(PeakEnvelope, ABurstShowsInTheColumnThatHoldsItAtEveryWidth)
{
    struct Case
    {
        int columns;
        std::int64_t burstStart;
    };
    // Widths that pick the finest level, middle levels and the coarsest; bursts at the start,
    // the middle and the last column.
    for (const Case& c :
        {Case {100, 22100}, Case {1000, 22100}, Case {10, 30}, Case {50, 43400}, Case {7, 25300}}) {
        SCOPED_TRACE(testing::Message() << c.columns << " columns, burst at " << c.burstStart);
        const std::vector<float> left(kFrames, 0.0f);
        const PeakEnvelopePtr envelope = buildInOddBlocks(left, rightChannel(c.burstStart));
        ASSERT_EQ(envelope->frameCount(), kFrames);

        std::vector<PeakEnvelope::Peak> peaks(std::size_t(c.columns));
        envelope->columns(0, kFrames, peaks);
        const auto framesPerColumn = double(kFrames) / c.columns;
        const int first = int(double(c.burstStart) / framesPerColumn);
        const int last = int(double(c.burstStart + 599) / framesPerColumn);
        // Neighbours may see the burst through a block that straddles their edge; the finest
        // blocks are longer than a column when the columns are narrow.
        const int leak = std::max(1, int(std::ceil(PeakEnvelope::kBaseBlock / framesPerColumn)));
        for (int i = 0; i < c.columns; ++i) {
            SCOPED_TRACE(i);
            if (i >= first && i <= last) {
                EXPECT_NEAR(peaks[std::size_t(i)].max, 0.8f, 0.01f);
                EXPECT_NEAR(peaks[std::size_t(i)].min, -0.8f, 0.01f);
            } else if (i < first - leak || i > last + leak) {
                EXPECT_EQ(peaks[std::size_t(i)].max, 0.0f);
                EXPECT_EQ(peaks[std::size_t(i)].min, 0.0f);
            }
        }
    }
}

TEST(PeakEnvelope, RangesNeverUnderstateAndClampToFullScale)
{
    PeakEnvelopeBuilder builder;
    std::vector<float> frames(2 * 3000, 0.1f);
    frames[2 * 1234 + 1] = -3.0f; // beyond full scale, in the second channel
    frames[2 * 2999] = 0.75f; // the very last frame, in a block left open
    builder.pushInterleaved(frames.data(), 2, 3000);
    const PeakEnvelopePtr envelope = builder.finish();

    EXPECT_EQ(envelope->peak(0, 3000).min, -1.0f);
    EXPECT_GE(envelope->peak(2990, 3000).max, 0.75f);
    EXPECT_GE(envelope->peak(0, 1000).max, 0.1f);
    EXPECT_LE(envelope->peak(0, 1000).min, 0.1f);
    // Outside the stem, or an empty range: nothing.
    EXPECT_EQ(envelope->peak(5000, 6000).max, 0.0f);
    EXPECT_EQ(envelope->peak(100, 100).max, 0.0f);
    // An empty stem has no levels and answers zeros.
    EXPECT_EQ(PeakEnvelopeBuilder().finish()->peak(0, 10).max, 0.0f);
}
