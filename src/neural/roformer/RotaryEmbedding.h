// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/pimpl.h>

#include <utility>

namespace vela::neural {

/// Rotary position embedding over a sequence axis: feature pairs (0,1), (2,3), … of each
/// position p are turned by p × freqs[pair]. The frequencies come from the checkpoint.
class RotaryEmbeddingImpl : public torch::nn::Module
{
public:
    explicit RotaryEmbeddingImpl(int64_t dim);
    /// t: [..., positions, dim], rotated along the positions axis.
    torch::Tensor rotate(const torch::Tensor& t);
    /// The cosines and sines of the angles of `positions` positions: two [positions, dim / 2]
    /// tables, for rotating many sequences of that length with one computation.
    std::pair<torch::Tensor, torch::Tensor> angles(int64_t positions) const;

    torch::Tensor freqs;
};
TORCH_MODULE(RotaryEmbedding);

} // namespace vela::neural
