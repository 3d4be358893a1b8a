// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/common/RMSNorm.h"

#include <torch/nn/module.h>
#include <torch/nn/modules/container/modulelist.h>
#include <torch/nn/pimpl.h>

#include <vector>

namespace vela::neural {

/// A stack of residual (attention, feed-forward) pairs over one axis, held as layers.N.0 and
/// layers.N.1, with an optional RMSNorm on the output (`norm`).
class TransformerImpl : public torch::nn::Module
{
public:
    /// `linear` builds cross-covariance attention layers, else rotary softmax attention with
    /// or without gates.
    TransformerImpl(
        int64_t dim, int64_t depth, int64_t heads, int64_t dimHead, bool linear, bool gates, bool normOutput);
    /// x: [batch, positions, dim] -> same.
    torch::Tensor forward(torch::Tensor x);

    torch::nn::ModuleList layers {nullptr};
    RMSNorm norm {nullptr}; // null without an output norm

private:
    std::vector<std::shared_ptr<torch::nn::Module>> m_attention;
    std::vector<std::shared_ptr<torch::nn::Module>> m_feedForward;
    bool m_linear;
};
TORCH_MODULE(Transformer);

} // namespace vela::neural
