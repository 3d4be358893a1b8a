// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace vela::neural {

/// Appends `frames` interleaved frames to per-channel buffers (planes.size() channels), the
/// form the streamed applies keep their pending input in.
inline void appendDeinterleaved(
    std::vector<std::vector<float>>& planes, const float* interleaved, int64_t frames)
{
    const auto channels = static_cast<int64_t>(planes.size());
    for (int64_t c = 0; c < channels; ++c) {
        auto& plane = planes[c];
        const size_t old = plane.size();
        plane.resize(old + frames);
        for (int64_t f = 0; f < frames; ++f)
            plane[old + f] = interleaved[f * channels + c];
    }
}

} // namespace vela::neural
