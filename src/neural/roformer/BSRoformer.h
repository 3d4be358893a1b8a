// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/common/RMSNorm.h"
#include "neural/roformer/BandSplit.h"
#include "neural/roformer/RoformerBase.h"

namespace vela::neural {

/// The Band-Split RoFormer: fixed contiguous bands (freqs_per_bands), the axial transformer
/// stack, a final RMSNorm, and one complex mask per stem over the whole spectrum.
class BSRoformer : public RoformerBase
{
public:
    BSRoformer(const RoformerOptions& options, bool gates);
    torch::Tensor forward(const torch::Tensor& audio) override;

    BandSplit band_split {nullptr};
    torch::nn::ModuleList mask_estimators {nullptr};
    RMSNorm final_norm {nullptr};
};

} // namespace vela::neural
