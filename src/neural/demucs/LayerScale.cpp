// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/LayerScale.h"

namespace vela::neural {

LayerScaleImpl::LayerScaleImpl(int64_t channels, bool channelLast)
    : m_channelLast(channelLast)
{
    // Starts at zero and without gradient; loading the checkpoint replaces it.
    scale = register_parameter("scale", torch::zeros({channels}), false);
}

torch::Tensor LayerScaleImpl::forward(const torch::Tensor& x)
{
    // For channels first, unsqueeze(1) makes the scale (C, 1) so that it broadcasts over time in
    // (B, C, T).
    return m_channelLast ? scale * x : scale.unsqueeze(1) * x;
}

} // namespace vela::neural
