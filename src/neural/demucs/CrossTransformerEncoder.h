// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/demucs/CrossTransformerEncoderLayer.h"
#include "neural/demucs/MyTransformerEncoderLayer.h"

#include <torch/nn/modules/container/modulelist.h>

#include <utility>
#include <vector>

namespace vela::neural {

struct CrossTransformerOptions
{
    TransformerLayerOptions layer;
    int64_t layers = 5;
    bool crossFirst = false;
    bool normIn = true;
    int64_t normInGroup = 0; // groups of the input norm when not a layer norm; 0: none
    double maxPeriod = 10000.0;
    double weightPosEmbed = 1.0;
};

/// The transformer between the two branches: sinusoidal position embeddings (2-D over
/// frequency and time for the spectral branch, 1-D for the time branch), then layers that
/// alternate self-attention within each branch and cross-attention between them.
class CrossTransformerEncoderImpl : public torch::nn::Module
{
public:
    explicit CrossTransformerEncoderImpl(const CrossTransformerOptions& o);
    /// x: (B, C, Fr, T1) spectral; xt: (B, C, T2) time.
    std::pair<torch::Tensor, torch::Tensor> forward(torch::Tensor x, torch::Tensor xt);

private:
    bool isSelfLayer(int64_t idx) const { return idx % 2 == (m_o.crossFirst ? 1 : 0); }

    CrossTransformerOptions m_o;
    ChannelLastNorm m_normIn {nullptr};
    ChannelLastNorm m_normInT {nullptr};
    torch::nn::ModuleList m_layers;
    torch::nn::ModuleList m_layersT;
    std::vector<std::shared_ptr<torch::nn::Module>> m_layerList;
    std::vector<std::shared_ptr<torch::nn::Module>> m_layerListT;
};
TORCH_MODULE(CrossTransformerEncoder);

/// Position embeddings as the model was trained with (float32, same formulas).
torch::Tensor create2dSinEmbedding(int64_t dim, int64_t height, int64_t width, double maxPeriod);
torch::Tensor createSinEmbedding(int64_t length, int64_t dim, double maxPeriod);

} // namespace vela::neural
