// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/scnet/DualPathRNN.h"

#include "neural/common/LstmForward.h"

#include <torch/nn/modules/linear.h>
#include <torch/nn/modules/normalization.h>
#include <torch/nn/modules/rnn.h>

namespace vela::neural::scnet {

DualPathRNNImpl::DualPathRNNImpl(int64_t channels, int64_t expand)
{
    // The bidirectional LSTM outputs hidden * 2 features, which the matching Linear projects back
    // to `channels`.
    const int64_t hidden = channels * expand;
    // Index 0 is the frequency path and index 1 is the time path. Each of the three lists
    // therefore holds exactly two modules, registered as N under its list name.
    for (int i = 0; i < 2; ++i) {
        lstm_layers->push_back(
            torch::nn::LSTM(torch::nn::LSTMOptions(channels, hidden).bidirectional(true).batch_first(true)));
        linear_layers->push_back(torch::nn::Linear(hidden * 2, channels));
        norm_layers->push_back(torch::nn::GroupNorm(1, channels));
    }
    register_module("lstm_layers", lstm_layers);
    register_module("linear_layers", linear_layers);
    register_module("norm_layers", norm_layers);
}

torch::Tensor DualPathRNNImpl::forward(const torch::Tensor& input)
{
    // The input is (batch, channels, freq, time).
    const int64_t b = input.size(0), c = input.size(1), f = input.size(2), t = input.size(3);
    // The LSTM is batch-first, so `sequences` is (count, steps, channels). The Linear then maps
    // each step back to `channels`.
    auto path = [&](int i, const torch::Tensor& sequences) {
        torch::Tensor y = lstmForward(*lstm_layers[i]->as<torch::nn::LSTM>(), sequences);
        return linear_layers[i]->as<torch::nn::Linear>()->forward(y);
    };
    // Along frequency: one sequence per (batch, frame).
    torch::Tensor x = norm_layers[0]->as<torch::nn::GroupNorm>()->forward(input);
    // transpose(1, 3) gives (b, t, f, c), which is viewed as b * t sequences of f steps with c
    // features.
    x = path(0, x.transpose(1, 3).contiguous().view({b * t, f, c}));
    // The view and transpose restore (b, c, f, t) before the un-normalised input is added back.
    x = x.view({b, t, f, c}).transpose(1, 3) + input;
    // Along time: one sequence per (batch, bin).
    const torch::Tensor residual = x;
    x = norm_layers[1]->as<torch::nn::GroupNorm>()->forward(x);
    // transpose(1, 2) gives (b, f, c, t). The view makes b * f rows, and the last transpose turns
    // each row into t steps of c features.
    x = path(1, x.transpose(1, 2).contiguous().view({b * f, c, t}).transpose(1, 2));
    // The output (b * f, t, c) is reversed step by step back to (b, c, f, t) before the second
    // residual is added.
    return x.transpose(1, 2).contiguous().view({b, f, c, t}).transpose(1, 2) + residual;
}

} // namespace vela::neural::scnet
