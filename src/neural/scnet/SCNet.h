// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/scnet/FusionLayer.h"
#include "neural/scnet/SCNetOptions.h"
#include "neural/scnet/SDblock.h"
#include "neural/scnet/SUlayer.h"
#include "neural/scnet/SeparationNet.h"

#include <vector>

namespace vela::neural::scnet {

/// The sparse compression network: normalised STFT, SD-block encoder, dual-path separation
/// network, fusion/SU-layer decoder, inverse STFT.
class SCNetImpl : public torch::nn::Module
{
public:
    explicit SCNetImpl(const SCNetOptions& options);
    /// (batch, channels, frames) -> (batch, sources, channels, frames), any number of frames.
    torch::Tensor forward(const torch::Tensor& audio);

private:
    SCNetOptions m_options;
    torch::nn::ModuleList encoder, decoder;
    std::vector<SDblock> m_encoder;
    std::vector<FusionLayer> m_fusion;
    std::vector<SUlayer> m_su;
    SeparationNet separation_net {nullptr};
};
TORCH_MODULE(SCNet);

} // namespace vela::neural::scnet
