// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/ChannelLastNorm.h"

namespace vela::neural {

ChannelLastNormImpl::ChannelLastNormImpl(int64_t channels, int64_t groups)
    : m_channels(channels)
    , m_groups(groups)
{
    // Registered with requires_grad off.
    weight = register_parameter("weight", torch::ones({channels}), false);
    bias = register_parameter("bias", torch::zeros({channels}), false);
}

torch::Tensor ChannelLastNormImpl::forward(const torch::Tensor& x)
{
    constexpr double kEps = 1e-5;
    // groups == 0 selects a layer norm, whose statistics cover the C channels of each time step
    // separately.
    if (m_groups == 0)
        return torch::layer_norm(x, {m_channels}, weight, bias, kEps);
    // group_norm wants channels on axis 1, so the input is moved to (B, C, T) and back. Each
    // group's statistics then span its channels and every time step.
    return torch::group_norm(x.transpose(1, 2), m_groups, weight, bias, kEps).transpose(1, 2);
}

} // namespace vela::neural
