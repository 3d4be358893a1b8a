// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/common/Stft.h"
#include "neural/roformer/RoformerOptions.h"
#include "neural/roformer/Transformer.h"

#include <torch/nn/module.h>
#include <torch/nn/modules/container/modulelist.h>

#include <vector>

namespace vela::neural {

/// What both RoFormer types share: the STFT, and the axial transformer stack held as
/// layers.N.{0,1[,2]} (an optional linear-attention transformer over all bands and frames, then
/// one over time, then one over the bands).
class RoformerBase : public torch::nn::Module
{
public:
    /// audio: [batch, channels, samples] -> [batch, stems, channels, samples'].
    virtual torch::Tensor forward(const torch::Tensor& audio) = 0;

    const RoformerOptions& options() const { return m_options; }

    torch::nn::ModuleList layers {nullptr};

protected:
    RoformerBase(const RoformerOptions& options, bool gates);

    /// x: [batch, time, bands, dim] through every layer.
    torch::Tensor runLayers(torch::Tensor x);
    /// [batch, channels, samples] -> [batch, (freq channel), time, 2]: the channels folded into
    /// the frequency axis, frequency leading.
    torch::Tensor spectrum(const torch::Tensor& audio) const;
    /// spectrum [batch, (freq channel), time, 2] × masks [batch, stems, (freq channel), time, 2]
    /// (complex products) -> audio [batch, stems, channels, length].
    torch::Tensor applyMasks(
        const torch::Tensor& spectrum, const torch::Tensor& masks, std::optional<int64_t> length) const;

    RoformerOptions m_options;
    Stft m_stft;

private:
    std::vector<Transformer> m_linear, m_time, m_freq;
};

} // namespace vela::neural
