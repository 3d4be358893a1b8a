// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/FeedForward.h"

#include <torch/torch.h>

namespace vela::neural {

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
    return m_out(torch::gelu(m_in(m_norm(x))));
}

} // namespace vela::neural
