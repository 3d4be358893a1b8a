// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/MyTransformerEncoderLayer.h"

namespace vela::neural {

MyTransformerEncoderLayerImpl::MyTransformerEncoderLayerImpl(const TransformerLayerOptions& o)
    : m_o(o)
{
    m_selfAttn = register_module("self_attn", MultiheadAttention(o.dim, o.heads));
    m_linear1 = register_module("linear1", torch::nn::Linear(o.dim, o.hidden));
    m_linear2 = register_module("linear2", torch::nn::Linear(o.hidden, o.dim));
    m_norm1 = register_module("norm1", ChannelLastNorm(o.dim, o.groupNorm));
    m_norm2 = register_module("norm2", ChannelLastNorm(o.dim, o.groupNorm));
    // The closing norm exists only for pre-norm layers with a nonzero norm_out group count, so its
    // parameters are expected in the file only then.
    if (o.normFirst && o.normOut)
        m_normOut = register_module("norm_out", ChannelLastNorm(o.dim, o.normOut));
    // Without layer scale, both gammas stay null and scaled() passes each branch through
    // unchanged.
    if (o.layerScale) {
        m_gamma1 = register_module("gamma_1", LayerScale(o.dim, true));
        m_gamma2 = register_module("gamma_2", LayerScale(o.dim, true));
    }
}

torch::Tensor MyTransformerEncoderLayerImpl::feedForward(const torch::Tensor& x)
{
    torch::Tensor h = m_linear1(x);
    h = m_o.gelu ? torch::gelu(h) : torch::relu(h);
    return m_linear2(h);
}

torch::Tensor MyTransformerEncoderLayerImpl::forward(torch::Tensor x)
{
    // Pre-norm normalises each branch's input and leaves the residual sum unnormalised, while
    // post-norm normalises the sum after each residual.
    if (m_o.normFirst) {
        torch::Tensor n = m_norm1(x);
        x = x + scaled(m_gamma1, m_selfAttn(n, n));
        x = x + scaled(m_gamma2, feedForward(m_norm2(x)));
        if (m_normOut)
            x = m_normOut(x);
    } else {
        x = m_norm1(x + scaled(m_gamma1, m_selfAttn(x, x)));
        x = m_norm2(x + scaled(m_gamma2, feedForward(x)));
    }
    return x;
}

} // namespace vela::neural
