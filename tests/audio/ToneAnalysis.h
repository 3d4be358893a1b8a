// SPDX-License-Identifier: GPL-3.0-or-later
// Measures rendered audio: the frequency of its strongest partial and where a tone sounds.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace ToneAnalysis {

/// The frequency of the strongest partial of `samples[from, from + 65536)`, by a Hann-windowed
/// FFT and a parabolic fit of the log magnitudes around the peak bin.
inline double dominantFrequency(const std::vector<float>& samples, std::size_t from, double sampleRate)
{
    constexpr std::size_t n = 65536;
    std::vector<std::complex<double>> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        x[i] = from + i < samples.size() ? samples[from + i] * window : 0.0;
    }
    // Iterative radix-2 FFT.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const auto w = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto a = x[i + k];
                const auto b = x[i + k + len / 2] * wk;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
    std::size_t peak = 1;
    for (std::size_t i = 1; i < n / 2 - 1; ++i)
        if (std::abs(x[i]) > std::abs(x[peak]))
            peak = i;
    const double a = std::log(std::abs(x[peak - 1]) + 1e-30);
    const double b = std::log(std::abs(x[peak]) + 1e-30);
    const double c = std::log(std::abs(x[peak + 1]) + 1e-30);
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (double(peak) + offset) * sampleRate / double(n);
}

/// The end of the last stretch of `samples` whose RMS over 1024 frames exceeds `threshold`.
inline std::int64_t soundingEnd(const std::vector<float>& samples, double threshold)
{
    constexpr std::size_t window = 1024;
    std::int64_t end = 0;
    for (std::size_t at = 0; at + window <= samples.size(); at += window / 4) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + window; ++i)
            sum += double(samples[i]) * samples[i];
        if (std::sqrt(sum / window) > threshold)
            end = std::int64_t(at + window / 2);
    }
    return end;
}

} // namespace ToneAnalysis
