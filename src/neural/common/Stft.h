// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/types.h>

#include <cstdint>
#include <optional>

namespace vela::neural {

/// The short-time Fourier transform as the spectral models' references call it: a periodic
/// Hann window of winLength (zero-padded to nFft when shorter), centred frames with reflect
/// padding, one-sided, optionally normalised by 1/sqrt(nFft).
struct StftOptions
{
    int64_t nFft = 2048;
    int64_t hop = 512;
    int64_t winLength = 2048;
    bool normalized = false;
};

class Stft
{
public:
    explicit Stft(const StftOptions& options);

    const StftOptions& options() const { return m_options; }
    /// Frequency bins per frame: nFft / 2 + 1.
    int64_t bins() const { return m_options.nFft / 2 + 1; }
    /// Frames for a signal of `samples` samples: samples / hop + 1.
    int64_t frames(int64_t samples) const { return samples / m_options.hop + 1; }

    /// [..., samples] float -> [..., bins, frames] complex.
    torch::Tensor forward(const torch::Tensor& audio) const;
    /// [..., bins, frames] complex -> [..., samples] float; without a length, as many samples
    /// as the frames span ((frames - 1) * hop).
    torch::Tensor inverse(const torch::Tensor& spectrum, std::optional<int64_t> length = std::nullopt) const;

private:
    StftOptions m_options;
    torch::Tensor m_window;
};

} // namespace vela::neural
