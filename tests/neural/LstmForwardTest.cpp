// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/LstmForward.h"
#include "neural/common/MatrixPrecision.h"

#include <ATen/Parallel.h>
#include <c10/core/InferenceMode.h>
#include <gtest/gtest.h>
#include <torch/torch.h>

namespace vela::neural::test {
namespace {

// The fused recurrence gives the library's LSTM output for the layouts the models use: one or
// two layers, one or two directions, batch first or not, more threads than sequences, a batch
// that does not split evenly, sequences of one step.
TEST(LstmForwardTest, MatchesTheLibrarysLstm)
{
    struct Case
    {
        int64_t input, hidden, layers;
        bool bidirectional, batchFirst;
        int64_t batch, steps;
        int threads;
    };
    const Case cases[] = {
        {24, 16, 1, true, true, 37, 19, 2},
        {16, 16, 2, true, false, 50, 23, 2},
        {8, 12, 1, false, true, 3, 7, 2},
        {32, 32, 2, true, false, 70, 1, 1},
        {16, 8, 1, true, true, 100, 11, 4},
    };
    const int threads = at::get_num_threads();
    c10::InferenceMode inference;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << "x" << c.hidden << " layers " << c.layers << " batch "
                                        << c.batch << " steps " << c.steps << " threads " << c.threads);
        torch::manual_seed(c.batch);
        torch::nn::LSTM lstm(torch::nn::LSTMOptions(c.input, c.hidden)
                                 .num_layers(c.layers)
                                 .bidirectional(c.bidirectional)
                                 .batch_first(c.batchFirst));
        const torch::Tensor x = c.batchFirst ? torch::randn({c.batch, c.steps, c.input})
                                             : torch::randn({c.steps, c.batch, c.input});
        at::set_num_threads(c.threads);
        const torch::Tensor ours = lstmForward(*lstm, x);
        const torch::Tensor theirs = std::get<0>(lstm->forward(x));
        ASSERT_EQ(ours.sizes(), theirs.sizes());
        EXPECT_TRUE(ours.is_contiguous());
        EXPECT_LT((ours - theirs).abs().max().item<float>(), 2e-6f);
        EXPECT_GT(theirs.abs().max().item<float>(), 0.05f);
    }
    at::set_num_threads(threads);
}

// In bfloat16 the products round their operands, in every thread of the recurrence.
TEST(LstmForwardTest, FollowsTheCallersMatrixPrecision)
{
    c10::InferenceMode inference;
    const int threads = at::get_num_threads();
    at::set_num_threads(2);
    torch::manual_seed(5);
    torch::nn::LSTM lstm(torch::nn::LSTMOptions(128, 128).bidirectional(true).batch_first(true));
    const torch::Tensor x = torch::randn({128, 9, 128});
    const torch::Tensor exact = lstmForward(*lstm, x);
    torch::Tensor rounded;
    {
        const MatrixPrecisionScope scope(MatrixPrecision::Bfloat16);
        rounded = lstmForward(*lstm, x);
    }
    at::set_num_threads(threads);
    // Each direction runs in its own task, and so in its own thread where there are two.
    for (int64_t half = 0; half < 2; ++half) {
        const float error = (rounded - exact).narrow(2, half * 128, 128).abs().max().item<float>();
        EXPECT_GT(error, 1e-4f) << half;
        EXPECT_LT(error, 0.05f) << half;
    }
}

} // namespace
} // namespace vela::neural::test
