// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/common/Stft.h"
#include "neural/mdx23c/MDX23COptions.h"
#include "neural/mdx23c/Rescale.h"
#include "neural/mdx23c/TfcTdf.h"

#include <torch/nn/modules/container/modulelist.h>
#include <torch/nn/modules/conv.h>

#include <vector>

namespace vela::neural::mdx23c {

/// The TFC-TDF v3 U-Net: STFT, sub-band channels, encoder, bottleneck and decoder of TFC-TDF
/// blocks at falling resolution, the final 1x1 convolutions and the inverse STFT.
class TfcTdfNetImpl : public torch::nn::Module
{
public:
    explicit TfcTdfNetImpl(const MDX23COptions& options);
    /// (batch, channels, chunk_size) -> (batch, sources, channels, chunk_size).
    torch::Tensor forward(const torch::Tensor& audio);

private:
    torch::Tensor stft(const torch::Tensor& audio) const;
    torch::Tensor istft(const torch::Tensor& spec) const;

    MDX23COptions m_options;
    Stft m_stft;
    torch::nn::Conv2d first_conv {nullptr};
    torch::nn::ModuleList encoder_blocks, decoder_blocks;
    std::vector<TfcTdf> m_encoderTfc, m_decoderTfc;
    std::vector<Rescale> m_downscale, m_upscale;
    TfcTdf bottleneck_block {nullptr};
    torch::nn::Sequential final_conv;
};
TORCH_MODULE(TfcTdfNet);

} // namespace vela::neural::mdx23c
