// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/Transformer.h"

#include "neural/roformer/Attention.h"
#include "neural/roformer/FeedForward.h"
#include "neural/roformer/LinearAttention.h"

#include <torch/torch.h>

namespace vela::neural {

TransformerImpl::TransformerImpl(
    int64_t dim, int64_t depth, int64_t heads, int64_t dimHead, bool linear, bool gates, bool normOutput)
    : m_linear(linear)
{
    layers = register_module("layers", torch::nn::ModuleList());
    for (int64_t i = 0; i < depth; ++i) {
        // Each layer registers as layers.i.0 (attention) and layers.i.1 (feed-forward), the names
        // by which the checkpoint's weights load.
        torch::nn::ModuleList pair;
        if (linear)
            pair->push_back(LinearAttention(dim, heads, dimHead));
        else
            pair->push_back(Attention(dim, heads, dimHead, gates));
        pair->push_back(FeedForward(dim, 4));
        // The vectors keep the same modules so forward can walk them without indexing the nested
        // lists.
        m_attention.push_back(pair[0]);
        m_feedForward.push_back(pair[1]);
        layers->push_back(pair);
    }
    // Without normOutput the norm holder stays null and forward returns the residual sum as is.
    if (normOutput)
        norm = register_module("norm", RMSNorm(dim));
}

torch::Tensor TransformerImpl::forward(torch::Tensor x)
{
    for (size_t i = 0; i < m_attention.size(); ++i) {
        // Residual: each attention and feed-forward output is added to its own input, attention
        // first.
        if (m_linear)
            x = m_attention[i]->as<LinearAttentionImpl>()->forward(x) + x;
        else
            x = m_attention[i]->as<AttentionImpl>()->forward(x) + x;
        x = m_feedForward[i]->as<FeedForwardImpl>()->forward(x) + x;
    }
    return norm ? norm(x) : x;
}

} // namespace vela::neural
