// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/scnet/SeparationNet.h"

#include "neural/scnet/DualPathRNN.h"

#include <torch/torch.h>

namespace vela::neural::scnet {

SeparationNetImpl::SeparationNetImpl(int64_t channels, int64_t expand, int64_t layers)
    : m_channels(channels)
{
    // Odd-indexed layers take twice the channels because they run on the real and imaginary parts
    // stacked along dimension 1. For example, channels 64 and layers 4 give widths 64, 128, 64,
    // 128.
    for (int64_t i = 0; i < layers; ++i)
        dp_modules->push_back(DualPathRNN(channels * (i % 2 == 1 ? 2 : 1), expand));
    register_module("dp_modules", dp_modules);
}

torch::Tensor SeparationNetImpl::forward(torch::Tensor x)
{
    for (size_t i = 0; i < dp_modules->size(); ++i) {
        x = dp_modules[i]->as<DualPathRNN>()->forward(x);
        if (i % 2 == 0) {
            // The real FFT along dimension 3 turns T frames into T/2+1 bins, and the irfft at 29
            // restores the length 2·(bins−1). For example, 100 frames give 51 bins and then 100
            // frames again, but 101 frames would come back as 100. The "ortho" scaling makes the
            // pair an exact inverse.
            const torch::Tensor spectrum = torch::fft::rfft(x, c10::nullopt, 3, "ortho");
            x = torch::cat({torch::real(spectrum), torch::imag(spectrum)}, 1);
        } else {
            const torch::Tensor spectrum
                = torch::complex(x.narrow(1, 0, m_channels), x.narrow(1, m_channels, m_channels));
            x = torch::fft::irfft(spectrum, c10::nullopt, 3, "ortho");
        }
    }
    return x;
}

} // namespace vela::neural::scnet
