// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/BLSTM.h"

#include "neural/common/LstmForward.h"

#include <torch/nn/functional/padding.h>

namespace vela::neural {

namespace F = torch::nn::functional;
using torch::indexing::Ellipsis;
using torch::indexing::Slice;

BLSTMImpl::BLSTMImpl(int64_t channels, int64_t layers, int64_t maxSteps)
    : m_maxSteps(maxSteps)
{
    lstm = register_module("lstm",
        torch::nn::LSTM(torch::nn::LSTMOptions(channels, channels).num_layers(layers).bidirectional(true)));
    linear = register_module("linear", torch::nn::Linear(2 * channels, channels));
}

torch::Tensor BLSTMImpl::forward(const torch::Tensor& x)
{
    const int64_t B = x.size(0), C = x.size(1), T = x.size(2);
    // Framing applies only when maxSteps is positive and exceeded; otherwise the whole sequence is
    // one pass.
    const bool framed = m_maxSteps > 0 && T > m_maxSteps;
    const int64_t width = m_maxSteps;
    const int64_t stride = width / 2;
    int64_t frames = 1;
    torch::Tensor y = x;
    if (framed) {
        // Pieces of `width` steps every `stride`, the last one zero-padded.
        frames = (T + stride - 1) / stride;
        const int64_t padded = (frames - 1) * stride + width;
        y = F::pad(x, F::PadFuncOptions({0, padded - T})).unfold(2, width, stride);
        // (B, C, frames, width) becomes (B*frames, C, width), so the pieces run as one batch.
        y = y.permute({0, 2, 1, 3}).reshape({-1, C, width});
    }
    // The LSTM takes (time, batch, channels).
    y = lstmForward(*lstm, y.permute({2, 0, 1}));
    // The linear layer maps the 2C outputs of both directions back to C, and the permute returns
    // to (batch, C, time).
    y = linear(y).permute({1, 2, 0});
    if (framed) {
        // Each piece contributes its middle; the first and last also their outer ends.
        y = y.reshape({B, frames, C, width});
        // Trims stride / 2 from each inner side of a piece. With width 200, piece 0 keeps 0..150,
        // middle pieces keep 50..150 (150..250 globally for piece 1), and the last keeps 50..200.
        // That totals 600, which is cut to 500.
        const int64_t limit = stride / 2;
        std::vector<torch::Tensor> parts;
        parts.reserve(frames);
        for (int64_t k = 0; k < frames; ++k) {
            const int64_t from = k == 0 ? 0 : limit;
            const int64_t to = k == frames - 1 ? width : width - limit;
            parts.push_back(y.select(1, k).index({Ellipsis, Slice(from, to)}));
        }
        y = torch::cat(parts, -1).index({Ellipsis, Slice(0, T)});
    }
    return y + x;
}

} // namespace vela::neural
