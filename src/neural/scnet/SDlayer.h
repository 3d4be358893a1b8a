// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/container/modulelist.h>
#include <torch/nn/pimpl.h>

#include <vector>

namespace vela::neural::scnet {

/// Sparse down-sampling: the frequency axis is cut into low, mid and high bands, each
/// convolved along frequency at its own kernel and stride. Input (batch, C, freq, time).
class SDlayerImpl : public torch::nn::Module
{
public:
    SDlayerImpl(int64_t channelsIn, int64_t channelsOut, const std::vector<double>& proportions,
        const std::vector<int64_t>& strides, const std::vector<int64_t>& kernels);
    /// The bands and the number of bins each had before its convolution.
    std::vector<torch::Tensor> forward(const torch::Tensor& x, std::vector<int64_t>& originalLengths);

private:
    torch::nn::ModuleList convs;
    std::vector<double> m_proportions;
    std::vector<int64_t> m_strides, m_kernels;
};
TORCH_MODULE(SDlayer);

} // namespace vela::neural::scnet
