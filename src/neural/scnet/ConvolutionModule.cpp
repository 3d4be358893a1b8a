// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/scnet/ConvolutionModule.h"

#include <torch/nn/modules/activation.h>
#include <torch/nn/modules/container/sequential.h>
#include <torch/nn/modules/conv.h>
#include <torch/nn/modules/normalization.h>

#include <cstdlib>

namespace vela::neural::scnet {

ConvolutionModuleImpl::ConvolutionModuleImpl(
    int64_t channels, int64_t depth, int64_t compress, int64_t kernel)
{
    // The quotient is truncated, so 32 channels with compress 4 give 8 hidden channels.
    const auto hidden = static_cast<int64_t>(static_cast<double>(channels) / static_cast<double>(compress));
    // kernel / 2 keeps the length unchanged only for odd kernels; SCNetOptions rejects even
    // conv_kernel values for this reason.
    const int64_t padding = kernel / 2;
    // A negative depth builds as many layers as its absolute value.
    for (int64_t i = 0; i < std::abs(depth); ++i) {
        // The GLU over dimension 1 halves the hidden * 2 pointwise output back to hidden.
        // groups(hidden) makes the middle convolution depth-wise. The last 1x1 convolution returns
        // to `channels`, which the residual add in forward needs.
        torch::nn::Sequential layer(torch::nn::GroupNorm(1, channels),
            torch::nn::Conv1d(torch::nn::Conv1dOptions(channels, hidden * 2, kernel).padding(padding)),
            torch::nn::GLU(torch::nn::GLUOptions(1)),
            torch::nn::Conv1d(
                torch::nn::Conv1dOptions(hidden, hidden, kernel).padding(padding).groups(hidden)),
            torch::nn::GroupNorm(1, hidden), torch::nn::SiLU(), // Swish is SiLU
            torch::nn::Conv1d(torch::nn::Conv1dOptions(hidden, channels, 1)));
        layers->push_back(layer);
    }
    register_module("layers", layers);
}

torch::Tensor ConvolutionModuleImpl::forward(torch::Tensor x)
{
    for (const auto& layer : *layers)
        x = x + layer->as<torch::nn::Sequential>()->forward(x);
    return x;
}

} // namespace vela::neural::scnet
