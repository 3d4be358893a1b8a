// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/VectorMath.h"

namespace VectorMath {

void multiplyAdd(const float* __restrict in, float gain, float* __restrict out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] += in[i] * gain;
}

void rampedMultiplyAdd(const float* __restrict in, float from, float to, std::size_t rampLength,
    float* __restrict out, std::size_t count)
{
    const float step = (to - from) / float(rampLength);
    for (std::size_t i = 0; i < count; ++i)
        out[i] += in[i] * (from + step * float(i + 1));
}

void toLeftAlignedPcm24(const float* __restrict in, std::int32_t* __restrict out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = toPcm24(in[i]) * 256;
}

} // namespace VectorMath
