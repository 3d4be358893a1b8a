// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/CrossTransformerEncoder.h"

#include <cmath>

namespace vela::neural {

using torch::indexing::None;
using torch::indexing::Slice;

torch::Tensor create2dSinEmbedding(int64_t dim, int64_t height, int64_t width, double maxPeriod)
{
    // Half the channels encode width and half height, each split into sin and cos pairs, so dim
    // must divide by 4.
    TORCH_CHECK(dim % 4 == 0, "2-D position embedding needs a multiple of 4 channels");
    torch::Tensor pe = torch::zeros({dim, height, width});
    const int64_t half = dim / 2;
    const torch::Tensor divTerm
        = torch::exp(torch::arange(0.0, static_cast<double>(half), 2.0) * -(std::log(maxPeriod) / half));
    const torch::Tensor posW = torch::arange(0.0, static_cast<double>(width)).unsqueeze(1);
    const torch::Tensor posH = torch::arange(0.0, static_cast<double>(height)).unsqueeze(1);
    // The first half's even channels get the sin of the column position and odd channels the cos,
    // both repeated down every row. The second half does the same with the row position, repeated
    // across every column.
    pe.index_put_(
        {Slice(0, half, 2)}, torch::sin(posW * divTerm).transpose(0, 1).unsqueeze(1).repeat({1, height, 1}));
    pe.index_put_(
        {Slice(1, half, 2)}, torch::cos(posW * divTerm).transpose(0, 1).unsqueeze(1).repeat({1, height, 1}));
    pe.index_put_({Slice(half, None, 2)},
        torch::sin(posH * divTerm).transpose(0, 1).unsqueeze(2).repeat({1, 1, width}));
    pe.index_put_({Slice(half + 1, None, 2)},
        torch::cos(posH * divTerm).transpose(0, 1).unsqueeze(2).repeat({1, 1, width}));
    // Adds a batch axis: (1, dim, height, width).
    return pe.unsqueeze(0);
}

torch::Tensor createSinEmbedding(int64_t length, int64_t dim, double maxPeriod)
{
    TORCH_CHECK(dim % 2 == 0, "position embedding needs an even number of channels");
    const torch::Tensor pos = torch::arange(length, torch::kLong).view({-1, 1, 1});
    const int64_t half = dim / 2;
    const torch::Tensor adim = torch::arange(half, torch::kLong).view({1, 1, -1});
    // The exponents run evenly from 0 to 1 across the half, so periods go from 1 to maxPeriod. For
    // example, dim 4 gives half 2, with periods 1 and maxPeriod.
    const torch::Tensor phase = pos / torch::pow(maxPeriod, adim / (half - 1));
    // Cosines fill the first half and sines the second, unlike the interleaved 2-D layout.
    return torch::cat({torch::cos(phase), torch::sin(phase)}, -1); // (T, 1, C)
}

CrossTransformerEncoderImpl::CrossTransformerEncoderImpl(const CrossTransformerOptions& o)
    : m_o(o)
{
    const int64_t dim = o.layer.dim;
    // normIn takes precedence over normInGroup. With neither set, both norms stay null and forward
    // skips them.
    if (o.normIn) {
        m_normIn = register_module("norm_in", ChannelLastNorm(dim, 0));
        m_normInT = register_module("norm_in_t", ChannelLastNorm(dim, 0));
    } else if (o.normInGroup) {
        m_normIn = register_module("norm_in", ChannelLastNorm(dim, o.normInGroup));
        m_normInT = register_module("norm_in_t", ChannelLastNorm(dim, o.normInGroup));
    }
    // Each index builds one layer of the same kind for each branch.
    for (int64_t idx = 0; idx < o.layers; ++idx) {
        std::shared_ptr<torch::nn::Module> a, b;
        if (isSelfLayer(idx)) {
            a = MyTransformerEncoderLayer(o.layer).ptr();
            b = MyTransformerEncoderLayer(o.layer).ptr();
        } else {
            a = CrossTransformerEncoderLayer(o.layer).ptr();
            b = CrossTransformerEncoderLayer(o.layer).ptr();
        }
        // The ModuleLists give the checkpoint names layers.N and layers_t.N. The plain vectors let
        // forward cast each layer to its concrete type.
        m_layers->push_back(a);
        m_layersT->push_back(b);
        m_layerList.push_back(a);
        m_layerListT.push_back(b);
    }
    register_module("layers", m_layers);
    register_module("layers_t", m_layersT);
}

std::pair<torch::Tensor, torch::Tensor> CrossTransformerEncoderImpl::forward(
    torch::Tensor x, torch::Tensor xt)
{
    const int64_t B = x.size(0), C = x.size(1), Fr = x.size(2), T1 = x.size(3);
    // (B, C, Fr, T1) -> (B, T1*Fr, C), time-major as the model was trained.
    const torch::Tensor pos2d
        = create2dSinEmbedding(C, Fr, T1, m_o.maxPeriod).permute({0, 3, 2, 1}).reshape({1, T1 * Fr, C});
    x = x.permute({0, 3, 2, 1}).reshape({B, T1 * Fr, C});
    if (m_normIn)
        x = m_normIn(x);
    // The position code is added after the input norm, not before.
    x = x + m_o.weightPosEmbed * pos2d;

    const int64_t T2 = xt.size(2);
    xt = xt.permute({0, 2, 1});
    // (T2, 1, C) becomes (1, T2, C), which broadcasts over the batch.
    const torch::Tensor pos = createSinEmbedding(T2, C, m_o.maxPeriod).permute({1, 0, 2});
    if (m_normInT)
        xt = m_normInT(xt);
    xt = xt + m_o.weightPosEmbed * pos;

    for (int64_t idx = 0; idx < m_o.layers; ++idx) {
        if (isSelfLayer(idx)) {
            x = m_layerList[idx]->as<MyTransformerEncoderLayerImpl>()->forward(x);
            xt = m_layerListT[idx]->as<MyTransformerEncoderLayerImpl>()->forward(xt);
        } else {
            // The time branch must attend to the spectral branch's state from before this layer,
            // not to the x just updated.
            const torch::Tensor oldX = x;
            x = m_layerList[idx]->as<CrossTransformerEncoderLayerImpl>()->forward(x, xt);
            xt = m_layerListT[idx]->as<CrossTransformerEncoderLayerImpl>()->forward(xt, oldX);
        }
    }
    // Undoes the flattening, turning (B, T1*Fr, C) back into (B, C, Fr, T1).
    x = x.reshape({B, T1, Fr, C}).permute({0, 3, 2, 1});
    // Returns xt to (B, C, T2).
    xt = xt.permute({0, 2, 1});
    return {x, xt};
}

} // namespace vela::neural
