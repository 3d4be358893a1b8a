// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/container/modulelist.h>
#include <torch/nn/pimpl.h>

namespace vela::neural::scnet {

/// Residual stack of gated depth-wise 1-D convolutions applied to each band of an SD block:
/// norm, pointwise GLU, depth-wise conv, norm, Swish, pointwise back. Input (batch, C, length).
class ConvolutionModuleImpl : public torch::nn::Module
{
public:
    ConvolutionModuleImpl(int64_t channels, int64_t depth, int64_t compress, int64_t kernel);
    torch::Tensor forward(torch::Tensor x);

private:
    torch::nn::ModuleList layers;
};
TORCH_MODULE(ConvolutionModule);

} // namespace vela::neural::scnet
