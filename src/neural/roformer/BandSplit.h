// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/container/modulelist.h>
#include <torch/nn/pimpl.h>

#include <vector>

namespace vela::neural {

/// Cuts the spectral features of each frame into bands and projects every band, after its own
/// RMSNorm, to `dim` features: to_features.B.0 (norm), to_features.B.1 (Linear).
class BandSplitImpl : public torch::nn::Module
{
public:
    BandSplitImpl(int64_t dim, std::vector<int64_t> dimInputs);
    /// x: [batch, time, sum(dimInputs)] -> [batch, time, bands, dim].
    torch::Tensor forward(const torch::Tensor& x);

    torch::nn::ModuleList to_features {nullptr};

private:
    std::vector<int64_t> m_dimInputs;
};
TORCH_MODULE(BandSplit);

} // namespace vela::neural
