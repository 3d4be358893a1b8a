// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/demucs/HDecLayer.h"

#include <torch/nn/functional/activation.h>

namespace vela::neural {

using torch::indexing::Ellipsis;
using torch::indexing::Slice;

// The padding is a quarter of the kernel when enabled, e.g. kernel 8 trims 2 from each end of the
// output. This is the same formula HEncLayer uses to pad its input, so the two cancel.
HDecLayerImpl::HDecLayerImpl(const HLayerOptions& o, bool last)
    : m_o(o)
    , m_last(last)
    , m_pad(o.pad ? o.kernelSize / 4 : 0)
{
    if (o.freq)
        m_convTr2 = register_module("conv_tr",
            torch::nn::ConvTranspose2d(
                torch::nn::ConvTranspose2dOptions(o.chin, o.chout, {o.kernelSize, 1}).stride({o.stride, 1})));
    else
        m_convTr1 = register_module("conv_tr",
            torch::nn::ConvTranspose1d(
                torch::nn::ConvTranspose1dOptions(o.chin, o.chout, o.kernelSize).stride(o.stride)));
    if (o.norm)
        m_norm2 = register_module("norm2", torch::nn::GroupNorm(o.normGroups, o.chout));
    // An empty layer keeps only the transposed convolution and its norm, and forward sends its
    // input straight there.
    if (o.empty)
        return;
    if (o.rewrite) {
        // The rewrite kernel spans `context` steps on each side and keeps the size, e.g. context 1
        // gives kernel 3 with padding 1. It doubles the channels so that the GLU in forward halves
        // them back to chin.
        const int64_t k = 1 + 2 * o.context;
        if (o.freq)
            m_rewrite2 = register_module("rewrite",
                torch::nn::Conv2d(torch::nn::Conv2dOptions(o.chin, 2 * o.chin, k).padding(o.context)));
        else
            m_rewrite1 = register_module("rewrite",
                torch::nn::Conv1d(torch::nn::Conv1dOptions(o.chin, 2 * o.chin, k).padding(o.context)));
        if (o.norm)
            m_norm1 = register_module("norm1", torch::nn::GroupNorm(o.normGroups, 2 * o.chin));
    }
    if (o.dconv)
        m_dconv = register_module(
            "dconv", DConv(o.chin, o.dconvCompress, o.dconvDepth, o.dconvLstm, o.dconvAttn));
}

std::pair<torch::Tensor, torch::Tensor> HDecLayerImpl::forward(
    torch::Tensor x, torch::Tensor skip, int64_t length)
{
    // A frequency layer can receive a 3-D tensor (B, C*Fr, T), which is unflattened to (B, chin,
    // Fr, T).
    if (m_o.freq && x.dim() == 3)
        x = x.view({x.size(0), m_o.chin, -1, x.size(2)});
    torch::Tensor y;
    if (!m_o.empty) {
        x = x + skip;
        // Releasing the skip and, below, the summed input lets their memory go as soon as it is no
        // longer referenced, since the caller moved both in.
        skip = torch::Tensor();
        if (m_o.rewrite) {
            y = m_o.freq ? m_rewrite2(x) : m_rewrite1(x);
            x = torch::Tensor();
            if (m_norm1)
                y = m_norm1(y);
            y = torch::glu(y, 1);
        } else {
            y = x;
        }
        if (m_dconv) {
            // DConv works on 1-D sequences, so each frequency row becomes its own batch entry of
            // shape (C, T), and the result is put back as (B, C, Fr, T).
            if (m_o.freq) {
                const auto B = y.size(0), C = y.size(1), Fr = y.size(2), T = y.size(3);
                y = m_dconv(y.permute({0, 2, 1, 3}).reshape({-1, C, T}));
                y = y.view({B, Fr, C, T}).permute({0, 2, 1, 3});
            } else {
                y = m_dconv(y);
            }
        }
    } else {
        // In an empty layer the skip is ignored and the input goes directly into the transposed
        // convolution.
        y = std::move(x);
    }
    torch::Tensor z = m_o.freq ? m_convTr2(y) : m_convTr1(y);
    if (m_norm2)
        z = m_norm2(z);
    if (m_o.freq) {
        // Frequency layers trim m_pad bins from both ends of the frequency axis and leave the time
        // axis untouched.
        if (m_pad)
            z = z.index({Ellipsis, Slice(m_pad, -m_pad), Slice()});
    } else {
        // Time layers keep exactly `length` samples after the left padding, e.g. pad 2 and length
        // 100 keep indices 2 to 101. The check catches a transposed output too short to supply
        // them.
        z = z.index({Ellipsis, Slice(m_pad, m_pad + length)});
        TORCH_CHECK(z.size(-1) == length, "decoder output is shorter than its input");
    }
    if (!m_last)
        z = torch::gelu(z);
    // The second value is the input of the transposed convolution, which the caller needs where
    // the time branch splits off.
    return {z, y};
}

} // namespace vela::neural
