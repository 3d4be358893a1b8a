// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/common/Stft.h"

#include <torch/torch.h>

#include <stdexcept>

namespace vela::neural {

Stft::Stft(const StftOptions& options)
    : m_options(options)
{
    // winLength above nFft would not fit the zero-padding that torch::stft applies to a shorter
    // window.
    if (options.nFft < 2 || options.hop < 1 || options.winLength < 1 || options.winLength > options.nFft)
        throw std::invalid_argument("Stft needs 0 < winLength <= nFft and hop >= 1");
    // hann_window is periodic by default. It is built once and shared by forward and inverse.
    m_window = torch::hann_window(options.winLength, torch::TensorOptions().dtype(torch::kFloat));
}

torch::Tensor Stft::forward(const torch::Tensor& audio) const
{
    const auto shape = audio.sizes().vec();
    // torch::stft takes only 1-D or 2-D input, so all leading axes are folded into one. For
    // example, [2, 2, 44100] becomes [4, 44100].
    const torch::Tensor flat = audio.reshape({-1, shape.back()});
    torch::Tensor spec = torch::stft(flat, m_options.nFft, m_options.hop, m_options.winLength, m_window,
        /*center=*/true, "reflect", m_options.normalized, /*onesided=*/true, /*return_complex=*/true);
    // Restores the leading axes, turning [4, 1025, frames] back into [2, 2, 1025, frames].
    std::vector<int64_t> out(shape.begin(), shape.end() - 1);
    out.push_back(spec.size(1));
    out.push_back(spec.size(2));
    return spec.reshape(out);
}

torch::Tensor Stft::inverse(const torch::Tensor& spectrum, std::optional<int64_t> length) const
{
    const auto shape = spectrum.sizes().vec();
    // Folds every axis before the last two, mirroring forward.
    const torch::Tensor flat = spectrum.reshape({-1, shape[shape.size() - 2], shape.back()});
    c10::optional<int64_t> len;
    if (length)
        len = *length;
    // Uses the same window, hop and centring as forward, so a round trip with the original length
    // gives the signal back.
    torch::Tensor audio = torch::istft(flat, m_options.nFft, m_options.hop, m_options.winLength, m_window,
        /*center=*/true, m_options.normalized, /*onesided=*/true, len, /*return_complex=*/false);
    std::vector<int64_t> out(shape.begin(), shape.end() - 2);
    out.push_back(audio.size(-1));
    return audio.reshape(out);
}

} // namespace vela::neural
