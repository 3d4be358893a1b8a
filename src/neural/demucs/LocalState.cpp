// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/LocalState.h"

#include <cmath>

namespace vela::neural {

LocalStateImpl::LocalStateImpl(int64_t channels, int64_t heads, int64_t decays)
    : m_heads(heads)
    , m_decays(decays)
{
    TORCH_CHECK(channels % heads == 0, "local attention channels must split evenly into heads");
    auto conv
        = [](int64_t in, int64_t out) { return torch::nn::Conv1d(torch::nn::Conv1dOptions(in, out, 1)); };
    content = register_module("content", conv(channels, channels));
    query = register_module("query", conv(channels, channels));
    key = register_module("key", conv(channels, channels));
    query_decay = register_module("query_decay", conv(channels, heads * decays));
    proj = register_module("proj", conv(channels, channels));
}

torch::Tensor LocalStateImpl::forward(const torch::Tensor& x)
{
    const int64_t B = x.size(0), C = x.size(1), T = x.size(2);
    const int64_t h = m_heads;
    const torch::Tensor indexes = torch::arange(T, x.options());
    // delta[t, s] = t - s: keys t, queries s.
    const torch::Tensor distance = (indexes.unsqueeze(1) - indexes.unsqueeze(0)).abs();

    const torch::Tensor queries = query(x).view({B * h, -1, T});
    const torch::Tensor keys = key(x).view({B * h, -1, T});
    // dots[b h, t, s] = sum_c keys[c, t] * queries[c, s] / sqrt(c)
    torch::Tensor dots
        = torch::bmm(keys.transpose(1, 2), queries) / std::sqrt(static_cast<double>(keys.size(1)));

    // Decay penalty: sum_f -(f + 1) |t - s| / sqrt(decays) * sigmoid(q_f[s]) / 2.
    const torch::Tensor decayQ = torch::sigmoid(query_decay(x).view({B * h, m_decays, T})) / 2;
    const torch::Tensor rates
        = torch::arange(1, m_decays + 1, x.options()) / std::sqrt(static_cast<double>(m_decays));
    // The kernel is -rate_f * |t - s|, so the sum over f factors into -|t - s| * (rates . decayQ[:, :, s]).
    const torch::Tensor perQuery = torch::einsum("f,bfs->bs", {rates, decayQ});
    dots = dots - distance.unsqueeze(0) * perQuery.unsqueeze(1);

    // No step attends to itself.
    dots.diagonal(0, 1, 2).fill_(-100);
    const torch::Tensor weights = torch::softmax(dots, 1);

    const torch::Tensor values = content(x).view({B * h, -1, T});
    // result[c, s] = sum_t weights[t, s] * values[c, t]
    const torch::Tensor result = torch::bmm(values, weights).reshape({B, C, T});
    return x + proj(result);
}

} // namespace vela::neural
