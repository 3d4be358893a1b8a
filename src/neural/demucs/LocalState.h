// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/conv.h>
#include <torch/nn/pimpl.h>

namespace vela::neural {

/// Attention over time without positional embedding: each step attends to the others with a
/// learnt, content-dependent penalty growing with the distance (several decay rates per head),
/// never to itself; the heads' results are projected and added to the input.
class LocalStateImpl : public torch::nn::Module
{
public:
    LocalStateImpl(int64_t channels, int64_t heads, int64_t decays);
    /// (B, C, T) -> (B, C, T).
    torch::Tensor forward(const torch::Tensor& x);

    torch::nn::Conv1d content {nullptr};
    torch::nn::Conv1d query {nullptr};
    torch::nn::Conv1d key {nullptr};
    torch::nn::Conv1d query_decay {nullptr};
    torch::nn::Conv1d proj {nullptr};

private:
    int64_t m_heads;
    int64_t m_decays;
};
TORCH_MODULE(LocalState);

} // namespace vela::neural
