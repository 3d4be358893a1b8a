// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

/// What an input may be before anything is allocated for it: a sample rate no real recording
/// lies outside of, and a length far beyond any song. A tiny file claiming 2 Hz (which a
/// conversion to 44.1 kHz blows up 22050 times) or days of audio is refused with a clear line.
/// Any thread.
namespace AudioLimits {

constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 384000;
constexpr std::int64_t kMaxSeconds = 6 * 3600;

/// The most frames an input at `sampleRate` may hold.
constexpr std::int64_t maxFrames(double sampleRate)
{
    return std::int64_t(sampleRate) * kMaxSeconds;
}

/// Why `fileName` at `sampleRate` with `frames` (negative: not known yet) cannot be read, or
/// an empty text when it can.
std::string refusal(const std::string& fileName, double sampleRate, std::int64_t frames);

/// The refusal for a stream that decodes past `maxFrames`.
std::string tooLong(const std::string& fileName);

} // namespace AudioLimits
