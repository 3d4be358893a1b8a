// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/demucs/ChannelLastNorm.h"
#include "neural/demucs/LayerScale.h"
#include "neural/demucs/MultiheadAttention.h"
#include "neural/demucs/TransformerLayerOptions.h"

namespace vela::neural {

/// Self-attention layer of the transformer: attention and feed-forward, each a residual
/// with a layer scale, norms before (or after) them and an optional group norm at the end.
/// Dropout is part of training only and has no place here.
class MyTransformerEncoderLayerImpl : public torch::nn::Module
{
public:
    explicit MyTransformerEncoderLayerImpl(const TransformerLayerOptions& o);
    torch::Tensor forward(torch::Tensor x);

private:
    torch::Tensor feedForward(const torch::Tensor& x);
    torch::Tensor scaled(LayerScale& gamma, const torch::Tensor& x) { return gamma ? gamma(x) : x; }

    TransformerLayerOptions m_o;
    MultiheadAttention m_selfAttn {nullptr};
    torch::nn::Linear m_linear1 {nullptr};
    torch::nn::Linear m_linear2 {nullptr};
    ChannelLastNorm m_norm1 {nullptr};
    ChannelLastNorm m_norm2 {nullptr};
    ChannelLastNorm m_normOut {nullptr};
    LayerScale m_gamma1 {nullptr};
    LayerScale m_gamma2 {nullptr};
};
TORCH_MODULE(MyTransformerEncoderLayer);

} // namespace vela::neural
