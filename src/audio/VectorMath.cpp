// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/VectorMath.h"

// GCC 12 at -O2 vectorises only loops whose vector code replaces the scalar loop entirely, so
// the mixing loops run in fixed chunks of kChunk (vectorised) followed by a scalar tail.
namespace VectorMath {

namespace {
constexpr std::size_t kChunk = 8;
constexpr float kRampSteps[kChunk] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
} // namespace

void multiplyAdd(const float* __restrict in, float gain, float* __restrict out, std::size_t count)
{
    std::size_t i = 0;
    for (; i + kChunk <= count; i += kChunk) {
        for (std::size_t j = 0; j < kChunk; ++j)
            out[i + j] += in[i + j] * gain;
    }
    for (; i < count; ++i)
        out[i] += in[i] * gain;
}

void rampedMultiplyAdd(const float* __restrict in, float from, float to, std::size_t rampLength,
    float* __restrict out, std::size_t count)
{
    const float step = (to - from) / float(rampLength);
    std::size_t i = 0;
    for (; i + kChunk <= count; i += kChunk) {
        const float base = from + step * float(i);
        for (std::size_t j = 0; j < kChunk; ++j)
            out[i + j] += in[i + j] * (base + step * kRampSteps[j]);
    }
    for (; i < count; ++i)
        out[i] += in[i] * (from + step * float(i + 1));
}

void extendRange(const float* __restrict in, std::size_t count, float& low, float& high)
{
    // One running minimum and maximum per lane; the comparisons are written so that they map
    // onto the processor's minimum and maximum instructions.
    float lows[kChunk], highs[kChunk];
    for (std::size_t j = 0; j < kChunk; ++j) {
        lows[j] = low;
        highs[j] = high;
    }
    std::size_t i = 0;
    for (; i + kChunk <= count; i += kChunk) {
        for (std::size_t j = 0; j < kChunk; ++j) {
            lows[j] = in[i + j] < lows[j] ? in[i + j] : lows[j];
            highs[j] = in[i + j] > highs[j] ? in[i + j] : highs[j];
        }
    }
    for (; i < count; ++i) {
        lows[0] = in[i] < lows[0] ? in[i] : lows[0];
        highs[0] = in[i] > highs[0] ? in[i] : highs[0];
    }
    for (std::size_t j = 0; j < kChunk; ++j) {
        low = lows[j] < low ? lows[j] : low;
        high = highs[j] > high ? highs[j] : high;
    }
}

void toLeftAlignedPcm24(const float* __restrict in, std::int32_t* __restrict out, std::size_t count)
{
    // Stays scalar (the clipping does not if-convert); it is far from the export's bottleneck.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = toPcm24(in[i]) * 256;
}

} // namespace VectorMath
