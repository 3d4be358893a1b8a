// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/roformer/BandSplit.h"
#include "neural/roformer/RoformerBase.h"

namespace vela::neural {

/// The Mel-Band RoFormer: overlapping bands from the mel filterbank (MelBands), the axial
/// transformer stack, and per stem a mask averaged over the bands that share a bin.
class MelBandRoformer : public RoformerBase
{
public:
    /// Throws std::invalid_argument when the bands leave a bin out.
    MelBandRoformer(const RoformerOptions& options, bool gates);
    torch::Tensor forward(const torch::Tensor& audio) override;

    BandSplit band_split {nullptr};
    torch::nn::ModuleList mask_estimators {nullptr};

private:
    torch::Tensor m_indices; // rows of the folded spectrum, band after band
    torch::Tensor m_bandsPerRow; // how many bands hold each row: [1, 1, (f s), 1, 1]
};

} // namespace vela::neural
