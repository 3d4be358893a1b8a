// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/demucs/ChannelLastNorm.h"
#include "neural/demucs/LayerScale.h"
#include "neural/demucs/MultiheadAttention.h"
#include "neural/demucs/TransformerLayerOptions.h"

namespace vela::neural {

/// Cross-attention layer of the transformer: one branch's sequence attends to the other's,
/// then a feed-forward block; residuals with layer scales as in the self-attention layer.
class CrossTransformerEncoderLayerImpl : public torch::nn::Module
{
public:
    explicit CrossTransformerEncoderLayerImpl(const TransformerLayerOptions& o);
    torch::Tensor forward(const torch::Tensor& q, const torch::Tensor& k);

private:
    torch::Tensor feedForward(const torch::Tensor& x);
    torch::Tensor scaled(LayerScale& gamma, const torch::Tensor& x) { return gamma ? gamma(x) : x; }

    TransformerLayerOptions m_o;
    MultiheadAttention m_crossAttn {nullptr};
    torch::nn::Linear m_linear1 {nullptr};
    torch::nn::Linear m_linear2 {nullptr};
    ChannelLastNorm m_norm1 {nullptr};
    ChannelLastNorm m_norm2 {nullptr};
    ChannelLastNorm m_norm3 {nullptr};
    ChannelLastNorm m_normOut {nullptr};
    LayerScale m_gamma1 {nullptr};
    LayerScale m_gamma2 {nullptr};
};
TORCH_MODULE(CrossTransformerEncoderLayer);

} // namespace vela::neural
