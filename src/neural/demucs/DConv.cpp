// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/DConv.h"

#include "neural/demucs/BLSTM.h"
#include "neural/demucs/LayerScale.h"
#include "neural/demucs/LocalState.h"

#include <torch/nn/modules/activation.h>
#include <torch/nn/modules/container/sequential.h>
#include <torch/nn/modules/conv.h>
#include <torch/nn/modules/normalization.h>

#include <algorithm>
#include <cstdlib>

namespace vela::neural {

DConvImpl::DConvImpl(int64_t channels, double compress, int64_t depth, bool lstm, bool attn)
    : m_backIndex(3 + (lstm ? 1 : 0) + (attn ? 1 : 0))
{
    const bool dilate = depth > 0;
    const auto hidden = static_cast<int64_t>(static_cast<double>(channels) / compress);
    constexpr int64_t kKernel = 3;
    // The model files' fixed LSTM piece length and attention shape.
    constexpr int64_t kLstmMaxSteps = 200;
    constexpr int64_t kAttentionHeads = 4;
    constexpr int64_t kAttentionDecays = 4;
    for (int64_t d = 0; d < std::abs(depth); ++d) {
        const int64_t dilation = dilate ? (int64_t(1) << d) : 1;
        // The indices are the parameter names of the model files (layers.N.K.weight).
        torch::nn::Sequential layer(torch::nn::Conv1d(torch::nn::Conv1dOptions(channels, hidden, kKernel)
                                                          .dilation(dilation)
                                                          .padding(dilation * (kKernel / 2))),
            torch::nn::GroupNorm(1, hidden), torch::nn::GELU());
        if (lstm)
            layer->push_back(BLSTM(hidden, 2, kLstmMaxSteps));
        if (attn)
            layer->push_back(LocalState(hidden, kAttentionHeads, kAttentionDecays));
        layer->push_back(torch::nn::Conv1d(hidden, 2 * channels, 1));
        layer->push_back(torch::nn::GroupNorm(1, 2 * channels));
        layer->push_back(torch::nn::GLU(torch::nn::GLUOptions(1)));
        layer->push_back(LayerScale(channels, false));
        layers->push_back(layer);
        m_layers.push_back(layer);
    }
    register_module("layers", layers);
}

torch::Tensor DConvImpl::forward(torch::Tensor x)
{
    // Every step works on each sequence alone, so a large batch (the frequency rows of the
    // outer layers) runs in groups: the branches' widest temporaries, twice the channels over
    // the whole length, then stay small instead of several times the layer's own output.
    constexpr int64_t kGroupBytes = 64 << 20;
    const int64_t rowBytes = std::max<int64_t>(1, 2 * x.size(1) * x.size(2) * x.element_size());
    const int64_t rows = std::max<int64_t>(1, kGroupBytes / rowBytes);
    if (x.size(0) <= rows)
        return branches(x);
    torch::Tensor out = torch::empty_like(x);
    for (int64_t from = 0; from < x.size(0); from += rows) {
        const int64_t n = std::min(rows, x.size(0) - from);
        out.narrow(0, from, n).copy_(branches(x.narrow(0, from, n)));
    }
    return out;
}

torch::Tensor DConvImpl::branches(torch::Tensor x)
{
    for (auto& layer : m_layers) {
        // The 1x1 convolution back is a batched product: the convolution library's
        // kernels are tuned for wide channels and run these narrow ones several times slower.
        torch::Tensor y = x;
        size_t index = 0;
        for (auto& module : *layer) {
            if (index++ == m_backIndex) {
                const auto& conv = layer->at<torch::nn::Conv1dImpl>(m_backIndex);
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
