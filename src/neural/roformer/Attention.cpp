// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/Attention.h"

#include <torch/torch.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vela::neural {

namespace {
constexpr int64_t kScoreBytes = 16 << 20;
}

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
    // A few sequences at a time, from the norm to the output projection: the score matrices of
    // all of them at once (every band's frames of a chunk) would take gigabytes, and small
    // blocks stay in cache between the products.
    const int64_t batch = x.size(0);
    const int64_t n = x.size(1);
    const int64_t perBlock = std::max<int64_t>(1, kScoreBytes / (m_heads * n * n * 4));
    if (perBlock >= batch)
        return block(x);
    std::vector<torch::Tensor> parts;
    for (int64_t b0 = 0; b0 < batch; b0 += perBlock)
        parts.push_back(block(x.slice(0, b0, std::min(batch, b0 + perBlock))));
    return torch::cat(parts, 0);
}

torch::Tensor AttentionImpl::block(const torch::Tensor& x)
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
