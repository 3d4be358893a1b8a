// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/CrossTransformerEncoderLayer.h"

namespace vela::neural {

// The names given to register_module fix each parameter's name, so they must match the names the
// stored weights are loaded by. The options struct is copied so that forward can read normFirst
// and gelu later.
CrossTransformerEncoderLayerImpl::CrossTransformerEncoderLayerImpl(const TransformerLayerOptions& o)
    : m_o(o)
{
    m_crossAttn = register_module("cross_attn", MultiheadAttention(o.dim, o.heads));
    m_linear1 = register_module("linear1", torch::nn::Linear(o.dim, o.hidden));
    m_linear2 = register_module("linear2", torch::nn::Linear(o.hidden, o.dim));
    m_norm1 = register_module("norm1", ChannelLastNorm(o.dim, o.groupNorm));
    m_norm2 = register_module("norm2", ChannelLastNorm(o.dim, o.groupNorm));
    m_norm3 = register_module("norm3", ChannelLastNorm(o.dim, o.groupNorm));
    // The output norm is built only for the pre-norm layout. In that layout nothing else
    // normalises the final residual sum.
    if (o.normFirst && o.normOut)
        m_normOut = register_module("norm_out", ChannelLastNorm(o.dim, o.normOut));
    // Layer scales are optional. When they are not registered, scaled() passes its input through
    // unchanged.
    if (o.layerScale) {
        m_gamma1 = register_module("gamma_1", LayerScale(o.dim, true));
        m_gamma2 = register_module("gamma_2", LayerScale(o.dim, true));
    }
}

torch::Tensor CrossTransformerEncoderLayerImpl::feedForward(const torch::Tensor& x)
{
    torch::Tensor h = m_linear1(x);
    h = m_o.gelu ? torch::gelu(h) : torch::relu(h);
    return m_linear2(h);
}

torch::Tensor CrossTransformerEncoderLayerImpl::forward(const torch::Tensor& q, const torch::Tensor& k)
{
    torch::Tensor x;
    if (m_o.normFirst) {
        // Pre-norm layout: q and k go through separate norms before the cross-attention, but the
        // residual adds the raw q. The result therefore keeps q's sequence length and width,
        // whatever k's length is.
        x = q + scaled(m_gamma1, m_crossAttn(m_norm1(q), m_norm2(k)));
        x = x + scaled(m_gamma2, feedForward(m_norm3(x)));
        if (m_normOut)
            x = m_normOut(x);
    } else {
        // Post-norm layout: attention sees the raw inputs, and each residual sum is normalised
        // afterwards; norm3 is registered but not used on this path.
        x = m_norm1(q + scaled(m_gamma1, m_crossAttn(q, k)));
        x = m_norm2(x + scaled(m_gamma2, feedForward(x)));
    }
    return x;
}

} // namespace vela::neural
