// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/linear.h>
#include <torch/nn/modules/rnn.h>
#include <torch/nn/pimpl.h>

namespace vela::neural {

/// A bidirectional LSTM over time with as many hidden units as channels, projected back to the
/// channels and added to its input. Sequences longer than `maxSteps` are cut into pieces of
/// maxSteps overlapping by half, each run on its own, and joined from their middles, so the
/// cost stays linear in the length and the result matches the model files' training.
class BLSTMImpl : public torch::nn::Module
{
public:
    BLSTMImpl(int64_t channels, int64_t layers, int64_t maxSteps);
    /// (B, C, T) -> (B, C, T).
    torch::Tensor forward(const torch::Tensor& x);

    torch::nn::LSTM lstm {nullptr};
    torch::nn::Linear linear {nullptr};

private:
    int64_t m_maxSteps;
};
TORCH_MODULE(BLSTM);

} // namespace vela::neural
