// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/demucs/HEncLayer.h"

#include <utility>

namespace vela::neural {

/// One decoder layer of either branch: adds the encoder's skip, rewrite convolution and GLU,
/// residual branches, then a transposed strided convolution back to the finer scale.
class HDecLayerImpl : public torch::nn::Module
{
public:
    /// `last`: the outermost layer, which has no activation on its output.
    HDecLayerImpl(const HLayerOptions& o, bool last);
    /// Returns the output and the input of the transposed convolution (where the branches part).
    std::pair<torch::Tensor, torch::Tensor> forward(torch::Tensor x, torch::Tensor skip, int64_t length);
    bool empty() const { return m_o.empty; }

private:
    HLayerOptions m_o;
    bool m_last;
    int64_t m_pad;
    torch::nn::ConvTranspose1d m_convTr1 {nullptr};
    torch::nn::ConvTranspose2d m_convTr2 {nullptr};
    torch::nn::Conv1d m_rewrite1 {nullptr};
    torch::nn::Conv2d m_rewrite2 {nullptr};
    torch::nn::GroupNorm m_norm1 {nullptr};
    torch::nn::GroupNorm m_norm2 {nullptr};
    DConv m_dconv {nullptr};
};
TORCH_MODULE(HDecLayer);

} // namespace vela::neural
