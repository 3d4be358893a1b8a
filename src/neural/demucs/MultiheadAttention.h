// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/linear.h>
#include <torch/nn/pimpl.h>

namespace vela::neural {

/// Scaled dot-product attention over several heads, batch first (B, T, C), with the packed
/// input projection of the model files (in_proj_weight = [Wq; Wk; Wv]).
class MultiheadAttentionImpl : public torch::nn::Module
{
public:
    MultiheadAttentionImpl(int64_t dim, int64_t heads);
    /// Self-attention when `key` is `query`.
    torch::Tensor forward(const torch::Tensor& query, const torch::Tensor& key);

    torch::Tensor in_proj_weight;
    torch::Tensor in_proj_bias;
    torch::nn::Linear out_proj {nullptr};

private:
    int64_t m_dim;
    int64_t m_heads;
};
TORCH_MODULE(MultiheadAttention);

} // namespace vela::neural
