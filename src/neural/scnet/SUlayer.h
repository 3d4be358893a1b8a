// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/container/modulelist.h>
#include <torch/nn/pimpl.h>

#include <vector>

namespace vela::neural::scnet {

/// Sparse up-sampling: each band is grown back along frequency by a transposed convolution
/// and trimmed symmetrically to the length it had before its SD layer.
class SUlayerImpl : public torch::nn::Module
{
public:
    SUlayerImpl(int64_t channelsIn, int64_t channelsOut, const std::vector<int64_t>& strides,
        const std::vector<int64_t>& kernels);
    torch::Tensor forward(const torch::Tensor& x, const std::vector<int64_t>& lengths,
        const std::vector<int64_t>& originalLengths);

private:
    torch::nn::ModuleList convtrs;
};
TORCH_MODULE(SUlayer);

} // namespace vela::neural::scnet
