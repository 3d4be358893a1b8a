// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/demucs/CrossTransformerEncoder.h"
#include "neural/demucs/HDecLayer.h"
#include "neural/demucs/HEncLayer.h"
#include "neural/demucs/HTDemucsOptions.h"
#include "neural/demucs/ScaledEmbedding.h"

#include <torch/nn/modules/container/modulelist.h>

namespace vela::neural {

/// The hybrid transformer separation model: a spectral branch (STFT, complex as channels,
/// convolutions over frequency) and a time branch (convolutions over samples), joined by a
/// cross-domain transformer; the sources are the sum of both branches' outputs. Without the
/// transformer (t_layers 0), decoding from zeros, it is the Demucs v3 hybrid (family hdemucs).
/// Parameter names follow the model files, so their state maps onto it one to one.
class HTDemucsImpl : public torch::nn::Module
{
public:
    explicit HTDemucsImpl(const HTDemucsOptions& o);
    /// mix: (B, audio_channels, length ≤ training length) -> (B, sources, audio_channels, length).
    torch::Tensor forward(torch::Tensor mix);

    const HTDemucsOptions& options() const { return m_o; }

private:
    torch::Tensor spec(const torch::Tensor& x) const;
    torch::Tensor ispec(const torch::Tensor& zReal, int64_t length) const;

    HTDemucsOptions m_o;
    int64_t m_hop;
    torch::Tensor m_window;
    std::vector<HEncLayer> m_encoder;
    std::vector<HDecLayer> m_decoder;
    std::vector<HEncLayer> m_tencoder;
    std::vector<HDecLayer> m_tdecoder;
    ScaledEmbedding m_freqEmb {nullptr};
    torch::nn::Conv1d m_channelUpsampler {nullptr};
    torch::nn::Conv1d m_channelDownsampler {nullptr};
    torch::nn::Conv1d m_channelUpsamplerT {nullptr};
    torch::nn::Conv1d m_channelDownsamplerT {nullptr};
    CrossTransformerEncoder m_crosstransformer {nullptr};
};
TORCH_MODULE(HTDemucs);

} // namespace vela::neural
