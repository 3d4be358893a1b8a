// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/scnet/FusionLayer.h"

#include <torch/nn/functional/activation.h>

namespace vela::neural::scnet {

FusionLayerImpl::FusionLayerImpl(int64_t channels)
{
    conv = register_module(
        "conv", torch::nn::Conv2d(torch::nn::Conv2dOptions(channels * 2, channels * 2, 3).padding(1)));
}

torch::Tensor FusionLayerImpl::forward(const torch::Tensor& x, const torch::Tensor& skip)
{
    // Concatenating x + skip with itself gives the 2 * channels input the convolution expects.
    // Padding 1 keeps freq and time unchanged. GLU over dimension 1 then multiplies the first half
    // of the channels by the sigmoid of the second half, returning `channels`.
    return torch::glu(conv(torch::cat({x + skip, x + skip}, 1)), 1);
}

} // namespace vela::neural::scnet
