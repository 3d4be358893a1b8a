// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/pimpl.h>

namespace vela::neural {

/// Per-channel learnt scale of a residual branch. Channels first (B, C, T) or last (…, C).
class LayerScaleImpl : public torch::nn::Module
{
public:
    LayerScaleImpl(int64_t channels, bool channelLast);
    torch::Tensor forward(const torch::Tensor& x);

    torch::Tensor scale;

private:
    bool m_channelLast;
};
TORCH_MODULE(LayerScale);

} // namespace vela::neural
