// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/ComputeThreads.h"

#include <ATen/Parallel.h>

#include <algorithm>
#include <dlfcn.h>
#include <thread>

namespace vela::neural {

namespace {

// The float32 matrix products run in the BLAS library's own thread pool, sized to every core by
// default. Looked up, not linked: libblas.so.3 may be another BLAS, without these.
struct BlasPool
{
    using GetThreads = int (*)();
    using SetThreads = void (*)(int);
    GetThreads get = reinterpret_cast<GetThreads>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    SetThreads set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
};

const BlasPool& blasPool()
{
    static const BlasPool pool;
    return pool;
}

} // namespace

void setBlasThreads(int threads)
{
    if (blasPool().set)
        blasPool().set(threads);
}

SingleThreadedBlas::SingleThreadedBlas()
    : m_threads(blasPool().get ? blasPool().get() : 1)
{
    if (m_threads != 1)
        setBlasThreads(1);
}

SingleThreadedBlas::~SingleThreadedBlas()
{
    if (m_threads != 1)
        setBlasThreads(m_threads);
}

void setComputeThreads(int threads)
{
    if (threads <= 0)
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    at::set_num_threads(threads);
    setBlasThreads(threads);
}

} // namespace vela::neural
