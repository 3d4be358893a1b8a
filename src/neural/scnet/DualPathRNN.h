// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/container/modulelist.h>
#include <torch/nn/pimpl.h>

namespace vela::neural::scnet {

/// A bidirectional LSTM along frequency, then one along time, each normalised before and
/// projected back to the model width after, each residual. Input (batch, C, freq, time).
class DualPathRNNImpl : public torch::nn::Module
{
public:
    DualPathRNNImpl(int64_t channels, int64_t expand);
    torch::Tensor forward(const torch::Tensor& x);

private:
    torch::nn::ModuleList lstm_layers, linear_layers, norm_layers;
};
TORCH_MODULE(DualPathRNN);

} // namespace vela::neural::scnet
