// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/FeedForward.h"

#include <torch/torch.h>

#include <algorithm>
#include <vector>

namespace vela::neural {

namespace {
constexpr int64_t kRowsPerBlock = 8192;
}

FeedForwardImpl::FeedForwardImpl(int64_t dim, int64_t mult)
    : m_norm(dim)
    , m_in(dim, dim * mult)
    , m_out(dim * mult, dim)
{
    net = register_module("net",
        torch::nn::Sequential(
            m_norm, m_in, torch::nn::GELU(), torch::nn::Identity(), m_out, torch::nn::Identity()));
}

torch::Tensor FeedForwardImpl::forward(const torch::Tensor& x)
{
    // Rows in blocks: the hidden layer is four times as wide as the input, gigabytes for a
    // whole chunk at once.
    const torch::Tensor rows = x.reshape({-1, x.size(-1)});
    const int64_t count = rows.size(0);
    if (count <= kRowsPerBlock)
        return m_out(torch::gelu(m_in(m_norm(x))));
    std::vector<torch::Tensor> parts;
    for (int64_t r0 = 0; r0 < count; r0 += kRowsPerBlock) {
        const torch::Tensor part = rows.slice(0, r0, std::min(count, r0 + kRowsPerBlock));
        parts.push_back(m_out(torch::gelu(m_in(m_norm(part)))));
    }
    return torch::cat(parts, 0).view(x.sizes());
}

} // namespace vela::neural
