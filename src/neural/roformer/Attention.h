// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/common/RMSNorm.h"
#include "neural/roformer/RotaryEmbedding.h"

#include <torch/nn/modules/container/sequential.h>
#include <torch/nn/modules/linear.h>

namespace vela::neural {

/// Multi-head self-attention with rotary positions and, where the checkpoint has them,
/// per-head sigmoid gates on the output. Softmax attention spelled out as two matrix products
/// (the library has no fused kernel); dropout is identity at inference.
class AttentionImpl : public torch::nn::Module
{
public:
    AttentionImpl(int64_t dim, int64_t heads, int64_t dimHead, bool gates);
    /// x: [batch, positions, dim] -> same.
    torch::Tensor forward(const torch::Tensor& x);

    RMSNorm norm {nullptr};
    torch::nn::Linear to_qkv {nullptr};
    torch::nn::Linear to_gates {nullptr}; // null without gates
    torch::nn::Sequential to_out {nullptr}; // 0: Linear
    RotaryEmbedding rotary_embed {nullptr};

private:
    torch::Tensor block(const torch::Tensor& x, const torch::Tensor& cos, const torch::Tensor& sin);

    int64_t m_heads;
    int64_t m_dimHead;
};
TORCH_MODULE(Attention);

} // namespace vela::neural
