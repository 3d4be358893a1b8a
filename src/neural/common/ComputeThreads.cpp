// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/ComputeThreads.h"

#include <ATen/Parallel.h>

#include <algorithm>
#include <dlfcn.h>
#include <thread>

namespace vela::neural {

void setBlasThreads(int threads)
{
    // The float32 matrix products run in the BLAS library's own thread pool, sized to every core
    // by default; the limit binds it too. Looked up, not linked: libblas.so.3 may be another BLAS.
    using SetThreads = void (*)(int);
    if (auto* set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads")))
        set(threads);
}

void setComputeThreads(int threads)
{
    if (threads <= 0)
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    at::set_num_threads(threads);
    setBlasThreads(threads);
}

} // namespace vela::neural
