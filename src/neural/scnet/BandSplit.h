// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vela::neural::scnet {

/// Where the low, mid and high bands of `bins` frequency bins begin and end, cut at the
/// configured proportions (rounded up, as the reference cuts them).
std::vector<std::pair<int64_t, int64_t>> bandSplits(int64_t bins, const std::vector<double>& proportions);

} // namespace vela::neural::scnet
