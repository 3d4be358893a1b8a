// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vela::neural {

/// Threads for the compute library (intra-op) and the BLAS library; 0 = all cores.
/// Thread: call before starting work, not while a push()/finish() runs.
void setComputeThreads(int threads);
/// Threads of the BLAS library alone (its pool is process-wide).
void setBlasThreads(int threads);

/// Holds the BLAS library's pool at one thread while it lives, for parallel tasks that each run
/// their own products (the pool's threads would fight the tasks'), then gives it back its size.
class SingleThreadedBlas
{
public:
    SingleThreadedBlas();
    ~SingleThreadedBlas();
    SingleThreadedBlas(const SingleThreadedBlas&) = delete;
    SingleThreadedBlas& operator=(const SingleThreadedBlas&) = delete;

private:
    int m_threads = 1;
};

} // namespace vela::neural
