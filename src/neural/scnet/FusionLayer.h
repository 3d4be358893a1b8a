// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/conv.h>
#include <torch/nn/pimpl.h>

namespace vela::neural::scnet {

/// Decoder fusion: adds the encoder's skip, doubles the channels, a 3x3 convolution and a GLU.
class FusionLayerImpl : public torch::nn::Module
{
public:
    explicit FusionLayerImpl(int64_t channels);
    torch::Tensor forward(const torch::Tensor& x, const torch::Tensor& skip);

private:
    torch::nn::Conv2d conv {nullptr};
};
TORCH_MODULE(FusionLayer);

} // namespace vela::neural::scnet
