// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/MelBands.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vela::neural {

namespace {

// The Slaney mel scale: linear below 1 kHz, logarithmic above.
constexpr double kLinearStep = 200.0 / 3;
constexpr double kLogStartHz = 1000.0;
constexpr double kLogStartMel = kLogStartHz / kLinearStep;

double logStep()
{
    return std::log(6.4) / 27.0;
}

double hzToMel(double hz)
{
    return hz >= kLogStartHz ? kLogStartMel + std::log(hz / kLogStartHz) / logStep() : hz / kLinearStep;
}

double melToHz(double mel)
{
    return mel >= kLogStartMel ? kLogStartHz * std::exp(logStep() * (mel - kLogStartMel)) : kLinearStep * mel;
}

} // namespace

MelBands MelBands::compute(int64_t sampleRate, int64_t nFft, int64_t bands)
{
    const int64_t bins = nFft / 2 + 1;
    // Bin centres as the FFT spaces them, and bands + 2 mel points evenly spaced up to rate / 2
    // (computed in double, in the same order as the reference library, so that bins on a band's
    // edge fall on the same side).
    const double binStep = 1.0 / (static_cast<double>(nFft) * (1.0 / static_cast<double>(sampleRate)));
    std::vector<double> fft(bins);
    for (int64_t i = 0; i < bins; ++i)
        fft[i] = static_cast<double>(i) * binStep;
    const int64_t points = bands + 2;
    const double minMel = hzToMel(0.0);
    const double maxMel = hzToMel(static_cast<double>(sampleRate) / 2.0);
    const double melStep = (maxMel - minMel) / static_cast<double>(points - 1);
    std::vector<double> melHz(points);
    for (int64_t i = 0; i < points; ++i)
        melHz[i] = melToHz(i == points - 1 ? maxMel : static_cast<double>(i) * melStep + minMel);

    MelBands out;
    out.bins.resize(bands);
    std::vector<int> covered(bins, 0);
    for (int64_t b = 0; b < bands; ++b) {
        const double lowWidth = melHz[b + 1] - melHz[b];
        const double highWidth = melHz[b + 2] - melHz[b + 1];
        for (int64_t f = 0; f < bins; ++f) {
            const double lower = -(melHz[b] - fft[f]) / lowWidth;
            const double upper = (melHz[b + 2] - fft[f]) / highWidth;
            // The reference stores the weights as float32: a weight that rounds to zero is out.
            const auto weight = static_cast<float>(std::max(0.0, std::min(lower, upper)));
            const bool forced = (b == 0 && f == 0) || (b == bands - 1 && f == bins - 1);
            if (weight > 0.0f || forced) {
                out.bins[b].push_back(f);
                ++covered[f];
            }
        }
    }
    if (std::find(covered.begin(), covered.end(), 0) != covered.end())
        throw std::invalid_argument("some frequencies belong to no mel band");
    return out;
}

} // namespace vela::neural
