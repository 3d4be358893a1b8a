// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/pimpl.h>

namespace vela::neural {

/// Rotary position embedding over a sequence axis: feature pairs (0,1), (2,3), … of each
/// position p are turned by p × freqs[pair]. The frequencies come from the checkpoint.
class RotaryEmbeddingImpl : public torch::nn::Module
{
public:
    explicit RotaryEmbeddingImpl(int64_t dim);
    /// t: [..., positions, dim], rotated along the positions axis.
    torch::Tensor rotate(const torch::Tensor& t);

    torch::Tensor freqs;
};
TORCH_MODULE(RotaryEmbedding);

} // namespace vela::neural
