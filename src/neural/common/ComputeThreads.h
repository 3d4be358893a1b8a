// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vela::neural {

/// Threads for the compute library (intra-op) and the BLAS library; 0 = all cores.
/// Thread: call before starting work, not while a push()/finish() runs.
void setComputeThreads(int threads);
/// Threads of the BLAS library alone (its pool is process-wide).
void setBlasThreads(int threads);

} // namespace vela::neural
