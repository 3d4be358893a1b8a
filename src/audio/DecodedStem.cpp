// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/DecodedStem.h"

#include <algorithm>
#include <cstring>

DecodedStem::DecodedStem(int channelCount, std::int64_t frameCount, double sampleRate)
    : m_frameCount(frameCount)
    , m_sampleRate(sampleRate)
{
    // Each plane holds max(frameCount, 1) floats, so a stem announced with zero frames still gets
    // a one-float plane per channel.
    m_planes.reserve(std::size_t(channelCount));
    // The reader overwrites every sample, so clearing the planes first would only cost time.
    for (int c = 0; c < channelCount; ++c)
        m_planes.push_back(
            std::make_unique_for_overwrite<float[]>(std::size_t(std::max<std::int64_t>(frameCount, 1))));
}

void DecodedStem::truncate(std::int64_t frameCount)
{
    // Truncation can only shorten the stem. Asking for 500 frames of a 400-frame stem keeps 400,
    // and a negative count gives 0. The planes keep their full allocation.
    m_frameCount = std::clamp<std::int64_t>(frameCount, 0, m_frameCount);
}

bool DecodedStem::read(std::int64_t frame, int count, float* const* planes) const noexcept
{
    // Copies `count` frames per channel without bounds checks, so the caller keeps frame + count
    // within frameCount. It always succeeds because the whole stem is in memory.
    for (int c = 0; c < channelCount(); ++c)
        std::memcpy(planes[c], plane(c) + frame, std::size_t(count) * sizeof(float));
    return true;
}
