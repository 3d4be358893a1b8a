// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/DConv.h"

#include "neural/demucs/LayerScale.h"

#include <torch/nn/modules/activation.h>
#include <torch/nn/modules/container/sequential.h>
#include <torch/nn/modules/conv.h>
#include <torch/nn/modules/normalization.h>

#include <cstdlib>

namespace vela::neural {

DConvImpl::DConvImpl(int64_t channels, double compress, int64_t depth)
{
    const bool dilate = depth > 0;
    const auto hidden = static_cast<int64_t>(static_cast<double>(channels) / compress);
    constexpr int64_t kKernel = 3;
    for (int64_t d = 0; d < std::abs(depth); ++d) {
        const int64_t dilation = dilate ? (int64_t(1) << d) : 1;
        // Indices 0…6 are the parameter names of the model files (layers.N.K.weight).
        torch::nn::Sequential layer(torch::nn::Conv1d(torch::nn::Conv1dOptions(channels, hidden, kKernel)
                                                          .dilation(dilation)
                                                          .padding(dilation * (kKernel / 2))),
            torch::nn::GroupNorm(1, hidden), torch::nn::GELU(), torch::nn::Conv1d(hidden, 2 * channels, 1),
            torch::nn::GroupNorm(1, 2 * channels), torch::nn::GLU(torch::nn::GLUOptions(1)),
            LayerScale(channels, false));
        layers->push_back(layer);
        m_layers.push_back(layer);
    }
    register_module("layers", layers);
}

torch::Tensor DConvImpl::forward(torch::Tensor x)
{
    for (auto& layer : m_layers) {
        // The 1x1 convolution back (index 3) is a batched product: the convolution library's
        // kernels are tuned for wide channels and run these narrow ones several times slower.
        torch::Tensor y = x;
        size_t index = 0;
        for (auto& module : *layer) {
            if (index++ == 3) {
                const auto& conv = layer->at<torch::nn::Conv1dImpl>(3);
                const torch::Tensor w = conv.weight.squeeze(-1);
                y = torch::baddbmm(conv.bias.view({1, -1, 1}), w.expand({y.size(0), -1, -1}), y);
            } else {
                y = module.forward(y);
            }
        }
        x = x + y;
    }
    return x;
}

} // namespace vela::neural
