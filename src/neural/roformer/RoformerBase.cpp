// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/RoformerBase.h"

#include <torch/torch.h>

namespace vela::neural {

RoformerBase::RoformerBase(const RoformerOptions& o, bool gates)
    : m_options(o)
    , m_stft(StftOptions {o.stft_n_fft, o.stft_hop_length, o.stft_win_length, o.stft_normalized})
{
    // The Mel-Band model's transformers end in a norm; the Band-Split model has one final norm.
    const bool normOutput = o.family == RoformerOptions::Family::MelBand;
    // Push order fixes the checkpoint names: with a linear transformer it is layers.N.0, time is
    // layers.N.1 and frequency layers.N.2; without one, time and frequency are 0 and 1.
    layers = register_module("layers", torch::nn::ModuleList());
    for (int64_t i = 0; i < o.depth; ++i) {
        torch::nn::ModuleList block;
        if (o.linear_transformer_depth > 0) {
            m_linear.emplace_back(
                o.dim, o.linear_transformer_depth, o.heads, o.dim_head, true, false, normOutput);
            block->push_back(m_linear.back());
        }
        // The same modules also sit in m_linear, m_time and m_freq, so runLayers calls them
        // without casts; the linear transformer never has gates.
        m_time.emplace_back(o.dim, o.time_transformer_depth, o.heads, o.dim_head, false, gates, normOutput);
        m_freq.emplace_back(o.dim, o.freq_transformer_depth, o.heads, o.dim_head, false, gates, normOutput);
        block->push_back(m_time.back());
        block->push_back(m_freq.back());
        layers->push_back(block);
    }
}

torch::Tensor RoformerBase::runLayers(torch::Tensor x)
{
    const int64_t batch = x.size(0), time = x.size(1), bands = x.size(2), dim = x.size(3);
    std::vector<torch::Tensor> store;
    for (size_t i = 0; i < m_time.size(); ++i) {
        if (!m_linear.empty())
            x = m_linear[i]->forward(x.reshape({batch, time * bands, dim})).view({batch, time, bands, dim});
        // Each block's input gets the outputs of every earlier block added: block 2 receives those
        // of block 0 and block 1.
        if (m_options.skip_connection)
            for (const torch::Tensor& earlier : store)
                x = x + earlier;
        // Over time, each band a sequence; then over the bands, each frame a sequence.
        x = m_time[i]->forward(x.transpose(1, 2).reshape({batch * bands, time, dim}));
        // Back to [batch, time, bands, dim], then regrouped as one sequence per frame across the
        // bands.
        x = x.view({batch, bands, time, dim}).transpose(1, 2).reshape({batch * time, bands, dim});
        x = m_freq[i]->forward(x).view({batch, time, bands, dim});
        if (m_options.skip_connection)
            store.push_back(x);
    }
    return x;
}

torch::Tensor RoformerBase::spectrum(const torch::Tensor& audio) const
{
    const int64_t batch = audio.size(0), channels = audio.size(1);
    const torch::Tensor spec = torch::view_as_real(m_stft.forward(audio)); // [b, s, f, t, 2]
    // Moving channels after frequency before folding makes row = bin × channels + channel.
    return spec.permute({0, 2, 1, 3, 4}).reshape({batch, spec.size(2) * channels, spec.size(3), 2});
}

torch::Tensor RoformerBase::applyMasks(
    const torch::Tensor& spectrum, const torch::Tensor& masks, std::optional<int64_t> length) const
{
    const int64_t batch = spectrum.size(0), time = spectrum.size(2);
    const int64_t stems = masks.size(1), channels = m_options.audioChannels();
    const int64_t bins = spectrum.size(1) / channels;
    // The stem axis added to the spectrum lets one spectrum multiply every stem's mask by
    // broadcasting; view_as_complex reads the trailing pair as real and imaginary.
    torch::Tensor product = torch::view_as_complex(spectrum.unsqueeze(1).contiguous())
        * torch::view_as_complex(masks.contiguous());
    // [b, n, (f s), t] -> [(b n s), f, t]
    product = product.view({batch, stems, bins, channels, time}).transpose(2, 3).reshape({-1, bins, time});
    if (m_options.zero_dc)
        product.select(1, 0).zero_();
    const torch::Tensor audio = m_stft.inverse(product, length);
    // Unfolds the signals back into [batch, stems, channels, samples].
    return audio.view({batch, stems, channels, audio.size(-1)});
}

} // namespace vela::neural
