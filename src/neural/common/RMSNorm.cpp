// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/RMSNorm.h"

#include <torch/torch.h>

#include <cmath>

namespace vela::neural {

// m_scale is sqrt(dim), which turns a unit L2 norm into unit RMS. For example, a row of four 2s
// has norm 4, so each entry becomes 0.5, and times 2 gives 1.
RMSNormImpl::RMSNormImpl(int64_t dim)
    : m_scale(std::sqrt(static_cast<double>(dim)))
{
    gamma = register_parameter("gamma", torch::ones({dim}));
}

torch::Tensor RMSNormImpl::forward(const torch::Tensor& x)
{
    // The floor keeps an all-zero row at zero instead of dividing by zero.
    const torch::Tensor norm = x.norm(2, {-1}, /*keepdim=*/true).clamp_min(1e-12);
    return x / norm * (gamma * m_scale);
}

} // namespace vela::neural
