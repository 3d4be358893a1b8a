// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/MultiheadAttention.h"

#include <ATen/ops/_native_multi_head_attention.h>

#include <cmath>

namespace vela::neural {

MultiheadAttentionImpl::MultiheadAttentionImpl(int64_t dim, int64_t heads)
    : m_dim(dim)
    , m_heads(heads)
{
    // Left uninitialised here; loading the checkpoint fills all 3 * dim rows.
    in_proj_weight = register_parameter("in_proj_weight", torch::empty({3 * dim, dim}), false);
    in_proj_bias = register_parameter("in_proj_bias", torch::zeros({3 * dim}), false);
    out_proj = register_module("out_proj", torch::nn::Linear(dim, dim));
}

torch::Tensor MultiheadAttentionImpl::forward(const torch::Tensor& query, const torch::Tensor& key)
{
    // is_same compares tensor identity, not values, so a copy of query would take the
    // cross-attention path.
    if (query.is_same(key)) {
        // Self-attention takes PyTorch's fused inference kernel, as the reference does in eval mode.
        return std::get<0>(at::_native_multi_head_attention(query, query, query, m_dim, m_heads,
            in_proj_weight, in_proj_bias, out_proj->weight, out_proj->bias, {},
            /*need_weights=*/false));
    }
    const int64_t B = query.size(0), Tq = query.size(1), Tk = key.size(1);
    const int64_t D = m_dim / m_heads;
    torch::Tensor q, k, v;
    {
        q = torch::linear(query, in_proj_weight.narrow(0, 0, m_dim), in_proj_bias.narrow(0, 0, m_dim));
        // Rows dim to 3 * dim hold Wk and Wv. One projection computes both, and chunk splits its
        // last axis in half.
        auto kv = torch::linear(
            key, in_proj_weight.narrow(0, m_dim, 2 * m_dim), in_proj_bias.narrow(0, m_dim, 2 * m_dim))
                      .chunk(2, -1);
        k = kv[0], v = kv[1];
    }
    // (B, T, C) -> (B, H, T, D)
    q = q.reshape({B, Tq, m_heads, D}).transpose(1, 2);
    k = k.reshape({B, Tk, m_heads, D}).transpose(1, 2);
    v = v.reshape({B, Tk, m_heads, D}).transpose(1, 2);
    // With dim 384 and 8 heads, D is 48, and the queries are divided by sqrt(48) before the dot
    // products.
    q = q / std::sqrt(static_cast<double>(D));
    torch::Tensor attn = torch::softmax(torch::matmul(q, k.transpose(-2, -1)), -1);
    torch::Tensor out = torch::matmul(attn, v).transpose(1, 2).reshape({B, Tq, m_dim});
    return out_proj(out);
}

} // namespace vela::neural
