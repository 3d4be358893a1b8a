// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/RotaryEmbedding.h"

#include <torch/torch.h>

namespace vela::neural {

RotaryEmbeddingImpl::RotaryEmbeddingImpl(int64_t dim)
{
    freqs = register_parameter("freqs", torch::zeros({dim / 2}), /*requires_grad=*/false);
}

torch::Tensor RotaryEmbeddingImpl::rotate(const torch::Tensor& t)
{
    const int64_t n = t.size(-2);
    const int64_t dim = t.size(-1);
    // Computed per call (a few thousand values): the model stays read-only, shareable.
    const torch::Tensor angles
        = torch::outer(torch::arange(n, torch::kFloat), freqs).repeat_interleave(2, -1);
    // The pair (a, b) becomes (-b, a) for the sine term.
    const torch::Tensor pairs = t.unflatten(-1, {dim / 2, 2});
    const torch::Tensor swapped = torch::stack({-pairs.select(-1, 1), pairs.select(-1, 0)}, -1).flatten(-2);
    return t * angles.cos() + swapped * angles.sin();
}

std::pair<torch::Tensor, torch::Tensor> RotaryEmbeddingImpl::angles(int64_t positions) const
{
    const torch::Tensor angles = torch::outer(torch::arange(positions, torch::kFloat), freqs);
    return {angles.cos().contiguous(), angles.sin().contiguous()};
}

} // namespace vela::neural
