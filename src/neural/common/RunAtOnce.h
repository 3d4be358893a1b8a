// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/types.h>

#include <functional>
#include <vector>

namespace vela::neural {

/// Runs `jobs` at once, each on a thread of its own with an equal share of `threads` compute
/// threads, in the calling thread's matrix precision and in inference mode; returns their
/// results in order, or rethrows the first job's failure once all have ended. `threads` compute
/// threads are set again afterwards. One job runs on the calling thread.
std::vector<torch::Tensor> runAtOnce(const std::vector<std::function<torch::Tensor()>>& jobs, int threads);

} // namespace vela::neural
