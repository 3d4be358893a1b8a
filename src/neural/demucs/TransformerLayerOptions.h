// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace vela::neural {

/// Shapes of the cross-domain transformer's layers.
struct TransformerLayerOptions
{
    int64_t dim = 0;
    int64_t heads = 8;
    int64_t hidden = 0; // feed-forward width
    int64_t groupNorm = 0; // 0: layer norms; else group norms with that many groups
    bool normFirst = true;
    int64_t normOut = 1; // groups of the output group norm (only with normFirst); 0: none
    bool layerScale = true;
    bool gelu = true; // else ReLU
};

} // namespace vela::neural
