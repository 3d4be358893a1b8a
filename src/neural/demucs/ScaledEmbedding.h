// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/embedding.h>
#include <torch/nn/pimpl.h>

namespace vela::neural {

/// An embedding table whose rows are stored divided by `scale` (a learning-rate device in
/// training) and multiplied back on use.
class ScaledEmbeddingImpl : public torch::nn::Module
{
public:
    ScaledEmbeddingImpl(int64_t count, int64_t dim, double scale);
    torch::Tensor forward(const torch::Tensor& indices);

    torch::nn::Embedding embedding {nullptr};

private:
    double m_scale;
};
TORCH_MODULE(ScaledEmbedding);

} // namespace vela::neural
