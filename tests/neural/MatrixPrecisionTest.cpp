// SPDX-License-Identifier: GPL-3.0-or-later
#include "NeuralFixtures.h"

#include "neural/common/MatrixPrecision.h"
#include "neural/demucs/ModelBag.h"

#include <gtest/gtest.h>
#include <torch/torch.h>

#include <functional>

namespace vela::neural::test {
namespace {

// Runs the whole bag over the first `frames` frames of mix.f32 under the given precision and
// returns every delivered plane joined in one vector, in the order they were delivered.
std::vector<float> separate(
    const std::shared_ptr<const ModelBag>& bag, int64_t frames, MatrixPrecision precision)
{
    const std::vector<float> mix = readFloats(fixture("mix.f32"));
    // The scope sets the precision only until `separate` returns; the check below confirms it is
    // in force.
    const MatrixPrecisionScope scope(precision);
    EXPECT_EQ(currentMatrixPrecision(), precision);
    std::vector<float> out;
    // The progress callback is passed as nullptr, so no progress is reported.
    auto apply = bag->makeApply(
        frames,
        [&](const float* const* planes, int64_t n) {
            for (size_t p = 0; p < bag->sources().size() * 2; ++p)
                out.insert(out.end(), planes[p], planes[p] + n);
        },
        nullptr);
    // The mix is pushed as one piece of interleaved frames, and finish() flushes whatever the
    // apply still holds.
    apply->push(mix.data(), frames);
    apply->finish();
    return out;
}

// bfloat16 keeps 8 bits of mantissa in the products' operands: wide products come out close to
// float32 but not equal, in float32; narrow ones stay float32 exactly.
TEST(MatrixPrecisionTest, WideProductsRoundTheirOperandsNarrowOnesStayExact)
{
    torch::manual_seed(3);
    struct Case
    {
        const char* what;
        std::function<torch::Tensor()> op;
        bool wide;
    };
    // The operands are drawn once, before any case, so the float32 and bfloat16 runs of a case
    // share them.
    const torch::Tensor x = torch::randn({2, 128, 96}), w = torch::randn({192, 96});
    const torch::Tensor image = torch::randn({1, 96, 16, 20}), kernel = torch::randn({128, 96, 3, 3});
    const torch::Tensor up = torch::randn({96, 80, 8}), signal = torch::randn({1, 96, 50}),
                        bias = torch::randn({80});
    const torch::Tensor q = torch::randn({4, 100, 64}), k = torch::randn({4, 64, 90});
    const Case cases[] = {
        {"linear", [&] { return torch::linear(x, w, torch::ones({192})); }, true},
        {"conv2d", [&] { return torch::conv2d(image, kernel, {}, 1, 1); }, true},
        {"transposed conv1d", [&] { return torch::conv_transpose1d(signal, up, bias, 4, 2); }, true},
        {"attention product", [&] { return torch::matmul(q, k); }, true},
        {"narrow product",
            [&] {
                // This case draws its operands inside the op, so the reseeding before each run is
                // what makes both runs multiply the same matrices.
                return torch::matmul(torch::randn({8, 8}), torch::randn({8, 8}));
            },
            false},
    };
    for (const Case& c : cases) {
        torch::manual_seed(5);
        const torch::Tensor single = c.op();
        torch::manual_seed(5);
        torch::Tensor half;
        {
            const MatrixPrecisionScope scope(MatrixPrecision::Bfloat16);
            half = c.op();
        }
        ASSERT_EQ(half.sizes(), single.sizes()) << c.what;
        EXPECT_EQ(half.scalar_type(), torch::kFloat) << c.what;
        // The error is relative: the norm of the difference over the norm of the float32 result.
        const double error = ((half - single).norm() / single.norm()).item<double>();
        // Wide products must differ, which shows the rounding happened, yet stay within 1 percent;
        // the narrow product must match exactly.
        if (c.wide) {
            EXPECT_GT(error, 1e-5) << c.what;
            EXPECT_LT(error, 1e-2) << c.what;
        } else {
            EXPECT_EQ(error, 0.0) << c.what;
        }
    }
}

// The whole model in bfloat16 stays close to float32, and float32 afterwards is float32 again.
TEST(MatrixPrecisionTest, TheModelInBfloat16IsCloseToFloat32)
{
    auto bag = ModelBag::load({fixture("small4_f32.th")});
    // Both runs use the same bag over 11025 frames, so the outputs line up value for value.
    const std::vector<float> single = separate(bag, 11025, MatrixPrecision::Float32);
    const std::vector<float> half = separate(bag, 11025, MatrixPrecision::Bfloat16);
    ASSERT_EQ(single.size(), half.size());
    EXPECT_GT(sdr(single.data(), half.data(), static_cast<int64_t>(single.size())), 25.0);
    // Once the scopes in `separate` have ended, the precision is float32 again.
    EXPECT_EQ(currentMatrixPrecision(), MatrixPrecision::Float32);
    // Back in float32 the result is float32's again.
    EXPECT_EQ(separate(bag, 11025, MatrixPrecision::Float32), single);
}

TEST(MatrixPrecisionTest, ChoosesBfloat16OnlyWhereItWasAskedForOrPasses)
{
    // An explicit "float32" stays float32 even with true as the second argument.
    EXPECT_EQ(choosePrecision("float32", true).precision, MatrixPrecision::Float32);
    EXPECT_EQ(choosePrecision("auto", false).precision, MatrixPrecision::Float32);
    const auto asked = choosePrecision("bfloat16", false);
    // The bfloat16 request is granted only on a CPU that has bfloat16, and a reason is given
    // either way.
    EXPECT_EQ(asked.precision, cpuHasBfloat16() ? MatrixPrecision::Bfloat16 : MatrixPrecision::Float32);
    EXPECT_FALSE(asked.reason.empty());
    EXPECT_EQ(parsePrecision("bfloat16"), MatrixPrecision::Bfloat16);
    // "half" is not accepted as a precision name.
    EXPECT_EQ(parsePrecision("half"), std::nullopt);
}

} // namespace
} // namespace vela::neural::test
