// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace vela::neural {

/// The frequency bins of each band of a Mel-Band RoFormer: the bins where the Slaney-scale,
/// Slaney-normalised mel filterbank (fmin 0, fmax rate / 2) is positive, with the first bin
/// forced into the first band and the last bin into the last, as the reference does. Bands
/// overlap: a bin may belong to two.
struct MelBands
{
    std::vector<std::vector<int64_t>> bins; // per band, ascending

    /// Throws std::invalid_argument when some bin belongs to no band.
    static MelBands compute(int64_t sampleRate, int64_t nFft, int64_t bands);
};

} // namespace vela::neural
