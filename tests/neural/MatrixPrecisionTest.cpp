// SPDX-License-Identifier: GPL-3.0-or-later
#include "NeuralFixtures.h"

#include "neural/common/MatrixPrecision.h"
#include "neural/demucs/ModelBag.h"

#include <gtest/gtest.h>

namespace vela::neural::test {
namespace {

std::vector<float> separate(
    const std::shared_ptr<const ModelBag>& bag, int64_t frames, MatrixPrecision precision)
{
    const std::vector<float> mix = readFloats(fixture("mix.f32"));
    const MatrixPrecisionScope scope(precision);
    EXPECT_EQ(currentMatrixPrecision(), precision);
    std::vector<float> out;
    auto apply = bag->makeApply(
        frames,
        [&](const float* const* planes, int64_t n) {
            for (size_t p = 0; p < bag->sources().size() * 2; ++p)
                out.insert(out.end(), planes[p], planes[p] + n);
        },
        nullptr);
    apply->push(mix.data(), frames);
    apply->finish();
    return out;
}

// bfloat16 keeps 8 bits of mantissa in the products' operands: close to float32, not equal. The
// model's every layer type (convolutions, transposed ones, attention, linear) passes through it.
TEST(MatrixPrecisionTest, Bfloat16IsCloseToFloat32)
{
    auto bag = ModelBag::load({fixture("small4_f32.th")});
    const std::vector<float> single = separate(bag, 11025, MatrixPrecision::Float32);
    const std::vector<float> half = separate(bag, 11025, MatrixPrecision::Bfloat16);
    ASSERT_EQ(single.size(), half.size());
    const double ratio = sdr(single.data(), half.data(), static_cast<int64_t>(single.size()));
    EXPECT_GT(ratio, 25.0);
    EXPECT_LT(ratio, 90.0);
    EXPECT_EQ(currentMatrixPrecision(), MatrixPrecision::Float32);
    // Back in float32 the result is float32's again.
    EXPECT_EQ(separate(bag, 11025, MatrixPrecision::Float32), single);
}

TEST(MatrixPrecisionTest, ChoosesBfloat16OnlyWhereItWasAskedForOrPasses)
{
    EXPECT_EQ(choosePrecision("float32", true).precision, MatrixPrecision::Float32);
    EXPECT_EQ(choosePrecision("auto", false).precision, MatrixPrecision::Float32);
    const auto asked = choosePrecision("bfloat16", false);
    EXPECT_EQ(asked.precision, cpuHasBfloat16() ? MatrixPrecision::Bfloat16 : MatrixPrecision::Float32);
    EXPECT_FALSE(asked.reason.empty());
    EXPECT_EQ(parsePrecision("bfloat16"), MatrixPrecision::Bfloat16);
    EXPECT_EQ(parsePrecision("half"), std::nullopt);
}

} // namespace
} // namespace vela::neural::test
