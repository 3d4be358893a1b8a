// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/common/RMSNorm.h"

#include <torch/nn/modules/container/sequential.h>
#include <torch/nn/modules/linear.h>

namespace vela::neural {

/// Cross-covariance attention (over features, not positions): queries and keys L2-normalised
/// along the positions, scaled by a learnt per-head temperature, softmax scale 8.
class LinearAttentionImpl : public torch::nn::Module
{
public:
    LinearAttentionImpl(int64_t dim, int64_t heads, int64_t dimHead);
    /// x: [batch, positions, dim] -> same.
    torch::Tensor forward(const torch::Tensor& x);

    RMSNorm norm {nullptr};
    torch::nn::Sequential to_qkv {nullptr}; // 0: Linear (then a rearrangement)
    torch::Tensor temperature;
    torch::nn::Sequential to_out {nullptr}; // 1: Linear (after a rearrangement)

private:
    int64_t m_heads;
    int64_t m_dimHead;
};
TORCH_MODULE(LinearAttention);

} // namespace vela::neural
