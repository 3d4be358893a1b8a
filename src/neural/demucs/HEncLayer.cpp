// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/HEncLayer.h"

#include <torch/nn/functional/activation.h>
#include <torch/nn/functional/padding.h>

namespace vela::neural {

namespace F = torch::nn::functional;

// Padding of a quarter kernel per side, e.g. kernel 8 gives 2, matches what the decoder trims.
HEncLayerImpl::HEncLayerImpl(const HLayerOptions& o)
    : m_o(o)
    , m_pad(o.pad ? o.kernelSize / 4 : 0)
{
    if (o.freq)
        m_conv2 = register_module("conv",
            torch::nn::Conv2d(torch::nn::Conv2dOptions(o.chin, o.chout, {o.kernelSize, 1})
                                  .stride({o.stride, 1})
                                  .padding({m_pad, 0})));
    else
        m_conv1 = register_module("conv",
            torch::nn::Conv1d(
                torch::nn::Conv1dOptions(o.chin, o.chout, o.kernelSize).stride(o.stride).padding(m_pad)));
    // An empty layer has no norm, activation, residual branches or rewrite; forward returns the
    // raw convolution output.
    if (o.empty)
        return;
    if (o.norm)
        m_norm1 = register_module("norm1", torch::nn::GroupNorm(o.normGroups, o.chout));
    // The rewrite doubles the channels so that the final GLU returns chout channels.
    if (o.rewrite) {
        const int64_t k = 1 + 2 * o.context;
        if (o.freq)
            m_rewrite2 = register_module("rewrite",
                torch::nn::Conv2d(torch::nn::Conv2dOptions(o.chout, 2 * o.chout, k).padding(o.context)));
        else
            m_rewrite1 = register_module("rewrite",
                torch::nn::Conv1d(torch::nn::Conv1dOptions(o.chout, 2 * o.chout, k).padding(o.context)));
        if (o.norm)
            m_norm2 = register_module("norm2", torch::nn::GroupNorm(o.normGroups, 2 * o.chout));
    }
    if (o.dconv)
        m_dconv = register_module(
            "dconv", DConv(o.chout, o.dconvCompress, o.dconvDepth, o.dconvLstm, o.dconvAttn));
}

torch::Tensor HEncLayerImpl::conv(const torch::Tensor& x)
{
    return m_o.freq ? m_conv2(x) : m_conv1(x);
}

torch::Tensor HEncLayerImpl::forward(torch::Tensor x, const torch::Tensor& inject)
{
    // A time layer given 4-D input merges its second and third axes into channels.
    if (!m_o.freq && x.dim() == 4)
        x = x.reshape({x.size(0), -1, x.size(3)});
    // Time input is zero-padded on the right to a multiple of the stride. Example: length 10 with
    // stride 4 gains 2 zeros to reach 12. With kernel 8 and padding 2 this yields (12 + 4 - 8) / 4
    // + 1 = 3 frames, exactly 12 / 4.
    if (!m_o.freq) {
        const int64_t le = x.size(-1);
        if (le % m_o.stride != 0)
            x = F::pad(x, F::PadFuncOptions({0, m_o.stride - le % m_o.stride}));
    }
    torch::Tensor y = conv(x);
    if (m_o.empty)
        return y;
    // The injected time output (B, C, T) gets a unit frequency axis when y is 4-D. It is then
    // broadcast over y's frequency rows and must match y's last axis.
    if (inject.defined()) {
        TORCH_CHECK(inject.size(-1) == y.size(-1), "time and frequency branches differ in length");
        y = y + (inject.dim() == 3 && y.dim() == 4 ? inject.unsqueeze(2) : inject);
    }
    if (m_norm1)
        y = m_norm1(y);
    y = torch::gelu(y);
    if (m_dconv) {
        // DConv runs on each frequency row as its own sequence, then the (B, C, Fr, T) layout is
        // restored.
        if (m_o.freq) {
            const auto B = y.size(0), C = y.size(1), Fr = y.size(2), T = y.size(3);
            y = m_dconv(y.permute({0, 2, 1, 3}).reshape({-1, C, T}));
            y = y.view({B, Fr, C, T}).permute({0, 2, 1, 3});
        } else {
            y = m_dconv(y);
        }
    }
    // Without a rewrite, the output is the activated (and branch-refined) convolution; with one,
    // the GLU splits the 2*chout channels into halves and gates one with the other.
    if (!m_o.rewrite)
        return y;
    torch::Tensor z = m_o.freq ? m_rewrite2(y) : m_rewrite1(y);
    if (m_norm2)
        z = m_norm2(z);
    return torch::glu(z, 1);
}

} // namespace vela::neural
