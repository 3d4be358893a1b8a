// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/ScaledEmbedding.h"

namespace vela::neural {

ScaledEmbeddingImpl::ScaledEmbeddingImpl(int64_t count, int64_t dim, double scale)
    : m_scale(scale)
{
    embedding = register_module("embedding", torch::nn::Embedding(count, dim));
}

torch::Tensor ScaledEmbeddingImpl::forward(const torch::Tensor& indices)
{
    // Multiplies the looked-up rows by a fixed factor; a scale of 10 turns a stored 0.02 into 0.2.
    return embedding(indices) * m_scale;
}

} // namespace vela::neural
