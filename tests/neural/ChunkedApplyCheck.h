// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NeuralFixtures.h"

#include "neural/SeparationModel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vela::neural::test {

/// Runs a model's streamed apply over a planar stereo mix, pushed in pieces of odd sizes, and
/// returns the planes it delivered (source * 2 + channel).
inline std::vector<std::vector<float>> applyInOddPieces(
    const SeparationModel& model, const std::vector<float>& planar)
{
    const int64_t frames = static_cast<int64_t>(planar.size()) / 2;
    std::vector<float> interleaved(planar.size());
    for (int64_t f = 0; f < frames; ++f)
        for (int64_t c = 0; c < 2; ++c)
            interleaved[f * 2 + c] = planar[c * frames + f];
    std::vector<std::vector<float>> out(model.sources().size() * 2);
    int64_t segments = 0;
    const auto apply = model.makeApply(
        frames,
        [&](const float* const* planes, int64_t n) {
            for (size_t k = 0; k < out.size(); ++k)
                out[k].insert(out[k].end(), planes[k], planes[k] + n);
        },
        [&](int64_t done, int64_t total) {
            EXPECT_EQ(done, ++segments);
            EXPECT_LE(done, total);
            return true;
        });
    const int64_t pushes[] = {1, 777, 4099, 13};
    int64_t at = 0;
    for (size_t i = 0; at < frames; ++i) {
        const int64_t n = std::min(pushes[i % 4], frames - at);
        EXPECT_TRUE(apply->push(interleaved.data() + at * 2, n));
        at += n;
    }
    EXPECT_TRUE(apply->finish());
    EXPECT_GT(segments, 0);
    return out;
}

/// The streamed apply equals the reference's whole-song output (planar sources x channels x
/// frames) to at least 60 dB on every plane.
inline void expectApplyMatches(
    const SeparationModel& model, const std::vector<float>& planar, const std::string& reference)
{
    const int64_t frames = static_cast<int64_t>(planar.size()) / 2;
    const std::vector<float> expected = readFloats(fixture(reference));
    const auto planes = static_cast<int64_t>(model.sources().size() * 2);
    ASSERT_EQ(static_cast<int64_t>(expected.size()), planes * frames) << reference;
    const auto out = applyInOddPieces(model, planar);
    for (int64_t k = 0; k < planes; ++k) {
        ASSERT_EQ(static_cast<int64_t>(out[k].size()), frames) << reference;
        EXPECT_GE(sdr(expected.data() + k * frames, out[k].data(), frames), 60.0)
            << reference << " plane " << k;
    }
}

inline void expectApplyMatches(
    const SeparationModel& model, const std::string& mix, const std::string& reference)
{
    expectApplyMatches(model, readFloats(fixture(mix)), reference);
}

} // namespace vela::neural::test
