// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/scnet/SCNet.h"

#include <torch/torch.h>

namespace vela::neural::scnet {

SCNetImpl::SCNetImpl(const SCNetOptions& o)
    : m_options(o)
{
    const auto& dims = o.dims;
    const auto sources = static_cast<int64_t>(o.sources.size());
    std::vector<std::shared_ptr<torch::nn::Module>> decoderLevels;
    for (size_t i = 0; i + 1 < dims.size(); ++i) {
        m_encoder.push_back(SDblock(dims[i], dims[i + 1], o));
        encoder->push_back(m_encoder.back());
        // Decoder levels are listed from the deepest; each is (fusion, SU layer) as "0" and "1".
        auto level = std::make_shared<torch::nn::Module>();
        m_fusion.insert(m_fusion.begin(), level->register_module("0", FusionLayer(dims[i + 1])));
        m_su.insert(m_su.begin(),
            level->register_module("1",
                SUlayer(dims[i + 1], i == 0 ? dims[i] * sources : dims[i], o.band_stride, o.band_kernel)));
        decoderLevels.insert(decoderLevels.begin(), level);
    }
    for (const auto& level : decoderLevels)
        decoder->push_back(level);
    register_module("encoder", encoder);
    register_module("decoder", decoder);
    separation_net = register_module("separation_net", SeparationNet(dims.back(), o.expand, o.num_dplayer));
}

torch::Tensor SCNetImpl::forward(const torch::Tensor& audio)
{
    const int64_t hop = m_options.hop_size;
    const int64_t channels = m_options.audio_channels;
    // Pad to an odd number of hops, so that the centred STFT has an even number of frames, which
    // the FFT steps of the separation network need.
    int64_t padding = hop - audio.size(-1) % hop;
    if ((audio.size(-1) + padding) / hop % 2 == 0)
        padding += hop;
    const torch::Tensor padded = torch::constant_pad_nd(audio, {0, padding});

    const int64_t batch = audio.size(0);
    // The reference transforms without a window (a rectangular one), unlike the other families.
    torch::Tensor x = torch::stft(padded.reshape({-1, padded.size(-1)}), m_options.nfft, hop,
        m_options.win_size, torch::Tensor(), /*center*/ true, "reflect", m_options.normalized,
        /*onesided*/ true, /*return_complex*/ true);
    x = torch::view_as_real(x); // (batch * channels, bins, frames, 2)
    const int64_t bins = x.size(1), frames = x.size(2);
    x = x.permute({0, 3, 1, 2}).reshape({batch, 2 * channels, bins, frames});

    std::vector<SDblockImpl::Output> saved;
    for (auto& block : m_encoder) {
        saved.push_back(block->forward(x));
        x = saved.back().x;
    }
    x = separation_net->forward(x);
    for (size_t i = 0; i < m_fusion.size(); ++i) {
        const SDblockImpl::Output& level = saved[saved.size() - 1 - i];
        x = m_fusion[i]->forward(x, level.skip);
        x = m_su[i]->forward(x, level.lengths, level.originalLengths);
    }

    x = x.reshape({-1, 2, bins, frames}).permute({0, 2, 3, 1}).contiguous();
    x = torch::istft(torch::view_as_complex(x), m_options.nfft, hop, m_options.win_size, torch::Tensor(),
        /*center*/ true, m_options.normalized);
    x = x.reshape({batch, static_cast<int64_t>(m_options.sources.size()), channels, -1});
    return x.narrow(3, 0, x.size(3) - padding);
}

} // namespace vela::neural::scnet
