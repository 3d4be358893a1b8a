// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

/// The sample loops of mixing and export, written as plain loops over contiguous floats that the
/// compiler vectorises. Real-time safe: no allocation, no locks. Any thread.
namespace VectorMath {

/// out[i] += in[i] * gain for i < count.
void multiplyAdd(const float* in, float gain, float* out, std::size_t count);

/// out[i] += in[i] * g(i), the gain moving in a straight line from `from` (before frame 0) to
/// `to` (reached at frame rampLength - 1), for i < count (count <= rampLength).
void rampedMultiplyAdd(
    const float* in, float from, float to, std::size_t rampLength, float* out, std::size_t count);

/// Widens [low, high] to hold in[i] for i < count (not-a-number samples leave it as it is).
void extendRange(const float* in, std::size_t count, float& low, float& high);

/// Signed 24-bit sample of a float, full scale 1.0: rounded to the nearest step (halves away
/// from zero), clipped to -8388608...8388607 (never wrapped); not-a-number becomes 0.
inline std::int32_t toPcm24(float x)
{
    float y = x * 8388608.0f;
    y = y > 8388607.0f ? 8388607.0f : y;
    y = y < -8388608.0f ? -8388608.0f : y;
    y = (y == y) ? y : 0.0f;
    return std::int32_t(y + (y >= 0.0f ? 0.5f : -0.5f));
}

/// out[i] = toPcm24(in[i]) << 8: 24-bit samples left-aligned in 32 bits, as libsndfile takes
/// integer samples for a 24-bit file.
void toLeftAlignedPcm24(const float* in, std::int32_t* out, std::size_t count);

} // namespace VectorMath
