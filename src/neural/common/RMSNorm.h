// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/pimpl.h>

namespace vela::neural {

/// Root-mean-square norm in the form the band-split references define it: the last axis
/// L2-normalised (norm floored at 1e-12), times sqrt(dim), times the learnt `gamma`.
class RMSNormImpl : public torch::nn::Module
{
public:
    explicit RMSNormImpl(int64_t dim);
    torch::Tensor forward(const torch::Tensor& x);

    torch::Tensor gamma;

private:
    double m_scale;
};
TORCH_MODULE(RMSNorm);

} // namespace vela::neural
