// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioLimits.h"

#include <cmath>

// A non-empty result is a refusal sentence naming the file; an empty string means the file can be
// read.
std::string AudioLimits::refusal(const std::string& fileName, double sampleRate, std::int64_t frames)
{
    // The range test is negated so that a NaN rate, which fails every comparison, is refused too.
    // A rate that is not finite is reported as 0 Hz and is never passed to llround.
    if (!(sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate))
        return fileName + " has a sample rate of "
            + std::to_string(std::llround(std::isfinite(sampleRate) ? sampleRate : 0))
            + " Hz; only 8 kHz to 384 kHz can be read";
    // A negative count (length not yet known) never exceeds the limit, so only the rate is
    // checked. At 44100 Hz the limit is 44100 × 21600 = 952,560,000 frames.
    if (frames > maxFrames(sampleRate))
        return tooLong(fileName);
    return {};
}

std::string AudioLimits::tooLong(const std::string& fileName)
{
    return fileName + " is longer than 6 hours, the most that can be read";
}
