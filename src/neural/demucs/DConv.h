// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/container/modulelist.h>
#include <torch/nn/modules/container/sequential.h>
#include <torch/nn/pimpl.h>

namespace vela::neural {

/// Residual branches of an encoder or decoder layer: per branch a dilated convolution into a
/// narrower space, group norm, GELU, optionally a bidirectional LSTM and a local attention
/// there, a 1x1 convolution back, group norm, GLU and a layer scale.
class DConvImpl : public torch::nn::Module
{
public:
    /// depth < 0 means no dilation, as in the model files' convention.
    DConvImpl(int64_t channels, double compress, int64_t depth, bool lstm = false, bool attn = false);
    torch::Tensor forward(torch::Tensor x);

    torch::nn::ModuleList layers;

private:
    torch::Tensor branches(torch::Tensor x);

    std::vector<torch::nn::Sequential> m_layers;
    size_t m_backIndex; // the 1x1 convolution back to the layer's width
};
TORCH_MODULE(DConv);

} // namespace vela::neural
