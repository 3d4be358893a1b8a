// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/scnet/BandSplit.h"

#include <cmath>

namespace vela::neural::scnet {

// Only the first two proportions are read, so the high band takes whatever bins remain. For 2049
// bins and proportions {0.175, 0.392, 0.433}, low = ceil(358.575) = 359 and mid = ceil(1161.783) =
// 1162.
std::vector<std::pair<int64_t, int64_t>> bandSplits(int64_t bins, const std::vector<double>& proportions)
{
    const auto low = static_cast<int64_t>(std::ceil(static_cast<double>(bins) * proportions[0]));
    const auto mid
        = static_cast<int64_t>(std::ceil(static_cast<double>(bins) * (proportions[0] + proportions[1])));
    return {{0, low}, {low, mid}, {mid, bins}};
}

} // namespace vela::neural::scnet
