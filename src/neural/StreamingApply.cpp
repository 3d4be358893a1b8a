// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamingApply.h"

#include "ModelBag.h"

#include <ATen/Parallel.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace vela::neural {

class StreamingApply::Impl
{
};

StreamingApply::StreamingApply(std::shared_ptr<const ModelBag>, int64_t, Sink, SegmentCallback, double)
{
    throw std::logic_error("StreamingApply is not yet implemented");
}

StreamingApply::~StreamingApply() = default;
bool StreamingApply::push(const float*, int64_t)
{
    return false;
}
bool StreamingApply::finish()
{
    return false;
}

void setComputeThreads(int threads)
{
    // Zero or a negative value means all cores. hardware_concurrency() may return 0 when the count
    // is unknown, so the max() keeps at least one thread; on 8 cores, 0 becomes 8.
    if (threads <= 0)
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The setting applies to the whole process, so it affects every model run after this call.
    at::set_num_threads(threads);
}

} // namespace vela::neural
