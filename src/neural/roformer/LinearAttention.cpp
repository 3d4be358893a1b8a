// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/LinearAttention.h"

#include <torch/torch.h>

#include <cmath>

namespace vela::neural {

namespace {
constexpr double kScale = 8.0;
}

LinearAttentionImpl::LinearAttentionImpl(int64_t dim, int64_t heads, int64_t dimHead)
    : m_heads(heads)
    , m_dimHead(dimHead)
{
    const int64_t inner = heads * dimHead;
    norm = register_module("norm", RMSNorm(dim));
    to_qkv = register_module("to_qkv",
        torch::nn::Sequential(torch::nn::Linear(torch::nn::LinearOptions(dim, inner * 3).bias(false))));
    temperature = register_parameter("temperature", torch::ones({heads, 1, 1}));
    // Index 0 is the reference's parameterless rearrangement.
    to_out = register_module("to_out",
        torch::nn::Sequential(
            torch::nn::Identity(), torch::nn::Linear(torch::nn::LinearOptions(inner, dim).bias(false))));
}

torch::Tensor LinearAttentionImpl::forward(const torch::Tensor& x)
{
    const int64_t batch = x.size(0);
    const int64_t n = x.size(1);
    const torch::Tensor xn = norm(x);
    // [batch, n, (qkv heads d)] -> qkv × [batch, heads, d, n]
    const torch::Tensor qkv
        = to_qkv->forward(xn).view({batch, n, 3, m_heads, m_dimHead}).permute({2, 0, 3, 4, 1});
    const auto l2 = [](const torch::Tensor& t) { return t / t.norm(2, {-1}, true).clamp_min(1e-12); };
    const torch::Tensor q = l2(qkv[0]) * temperature.exp() * (kScale);
    const torch::Tensor k = l2(qkv[1]);
    // Features attend to features: [batch, heads, d, d] weights over the values' rows.
    const torch::Tensor out = torch::matmul(torch::matmul(q, k.transpose(-1, -2)).softmax(-1), qkv[2]);
    // [batch, heads, d, n] -> [batch, n, (heads d)]
    return to_out[1]->as<torch::nn::Linear>()->forward(
        out.permute({0, 3, 1, 2}).reshape({batch, n, m_heads * m_dimHead}));
}

} // namespace vela::neural
