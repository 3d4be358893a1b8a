// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/RunAtOnce.h"

#include "neural/common/ComputeThreads.h"
#include "neural/common/MatrixPrecision.h"

#include <ATen/Parallel.h>
#include <c10/core/InferenceMode.h>

#include <algorithm>
#include <exception>
#include <thread>

namespace vela::neural {

std::vector<torch::Tensor> runAtOnce(const std::vector<std::function<torch::Tensor()>>& jobs, int threads)
{
    std::vector<torch::Tensor> outputs(jobs.size());
    // A single job runs directly on the calling thread. There is no worker thread, and the thread
    // counts are left untouched.
    if (jobs.size() == 1) {
        outputs[0] = jobs[0]();
        return outputs;
    }
    // Jobs split the threads evenly, each getting at least one. For example, 8 threads over 3 jobs
    // gives 2 each.
    const int share = std::max(1, threads / static_cast<int>(std::max<size_t>(1, jobs.size())));
    // Read on the calling thread so that every worker can adopt it.
    const MatrixPrecision precision = currentMatrixPrecision();
    std::vector<std::exception_ptr> errors(jobs.size());
    std::vector<std::thread> workers;
    setBlasThreads(share);
    for (size_t j = 0; j < jobs.size(); ++j)
        workers.emplace_back([&, j] {
            try {
                // Both are per thread: a new thread starts in float32 with autograd on.
                const MatrixPrecisionScope scope(precision);
                c10::InferenceMode inference;
                at::set_num_threads(share);
                outputs[j] = jobs[j]();
            } catch (...) {
                errors[j] = std::current_exception();
            }
        });
    for (auto& w : workers)
        w.join();
    // Restores the full count that setBlasThreads(share) narrowed.
    setComputeThreads(threads);
    // Errors are scanned in job order, so the lowest-indexed failure is the one rethrown.
    for (const auto& e : errors)
        if (e)
            std::rethrow_exception(e);
    return outputs;
}

} // namespace vela::neural
