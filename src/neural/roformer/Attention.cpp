// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/Attention.h"

#include <torch/torch.h>

#include <cmath>

namespace vela::neural {

AttentionImpl::AttentionImpl(int64_t dim, int64_t heads, int64_t dimHead, bool gates)
    : m_heads(heads)
    , m_dimHead(dimHead)
{
    const int64_t inner = heads * dimHead;
    norm = register_module("norm", RMSNorm(dim));
    to_qkv
        = register_module("to_qkv", torch::nn::Linear(torch::nn::LinearOptions(dim, inner * 3).bias(false)));
    if (gates)
        to_gates = register_module("to_gates", torch::nn::Linear(dim, heads));
    to_out = register_module(
        "to_out", torch::nn::Sequential(torch::nn::Linear(torch::nn::LinearOptions(inner, dim).bias(false))));
    rotary_embed = register_module("rotary_embed", RotaryEmbedding(dimHead));
}

torch::Tensor AttentionImpl::forward(const torch::Tensor& x)
{
    const int64_t batch = x.size(0);
    const int64_t n = x.size(1);
    const torch::Tensor xn = norm(x);
    // [batch, n, (qkv heads d)] -> qkv × [batch, heads, n, d]
    const torch::Tensor qkv = to_qkv(xn).view({batch, n, 3, m_heads, m_dimHead}).permute({2, 0, 3, 1, 4});
    const torch::Tensor q = rotary_embed->rotate(qkv[0]) * (1.0 / std::sqrt(static_cast<double>(m_dimHead)));
    const torch::Tensor k = rotary_embed->rotate(qkv[1]);
    torch::Tensor out = torch::matmul(torch::matmul(q, k.transpose(-1, -2)).softmax(-1), qkv[2]);
    if (to_gates)
        out = out * to_gates(xn).sigmoid().permute({0, 2, 1}).unsqueeze(-1);
    out = out.permute({0, 2, 1, 3}).reshape({batch, n, m_heads * m_dimHead});
    return to_out->forward(out);
}

} // namespace vela::neural
