// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/BandSplit.h"

#include "neural/common/RMSNorm.h"

#include <torch/torch.h>

namespace vela::neural {

// `m_dimInputs` fixes both the band widths and their order, which is also the order of the
// to_features entries.
BandSplitImpl::BandSplitImpl(int64_t dim, std::vector<int64_t> dimInputs)
    : m_dimInputs(std::move(dimInputs))
{
    to_features = register_module("to_features", torch::nn::ModuleList());
    for (const int64_t in : m_dimInputs)
        to_features->push_back(torch::nn::Sequential(RMSNorm(in), torch::nn::Linear(in, dim)));
}

torch::Tensor BandSplitImpl::forward(const torch::Tensor& x)
{
    // The last axis must equal the sum of the widths, for example 56 features split as {16, 16,
    // 24}.
    const std::vector<torch::Tensor> bands = x.split_with_sizes(m_dimInputs, -1);
    std::vector<torch::Tensor> outs;
    outs.reserve(bands.size());
    for (size_t b = 0; b < bands.size(); ++b)
        outs.push_back(to_features[b]->as<torch::nn::SequentialImpl>()->forward(bands[b]));
    // Every band projects to `dim`, so the bands stack on a new axis before the features.
    return torch::stack(outs, -2);
}

} // namespace vela::neural
