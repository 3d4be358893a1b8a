// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/container/modulelist.h>
#include <torch/nn/modules/container/sequential.h>
#include <torch/nn/pimpl.h>

#include <vector>

namespace vela::neural {

/// One stem's mask: per band, an MLP (Linear, Tanh, …, Linear to twice the band's width) and a
/// GLU, the bands' outputs joined along the features: to_freqs.B.0.K (the MLP's layers).
class MaskEstimatorImpl : public torch::nn::Module
{
public:
    /// `linears` Linear layers in each MLP (the two model types count the depth differently).
    MaskEstimatorImpl(int64_t dim, std::vector<int64_t> dimInputs, int64_t linears, int64_t expansion);
    /// x: [batch, time, bands, dim] -> [batch, time, sum(dimInputs)].
    torch::Tensor forward(const torch::Tensor& x);

    torch::nn::ModuleList to_freqs {nullptr};

private:
    std::vector<int64_t> m_dimInputs;
    std::vector<torch::nn::Sequential> m_mlps;
};
TORCH_MODULE(MaskEstimator);

} // namespace vela::neural
