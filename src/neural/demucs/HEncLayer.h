// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/demucs/DConv.h"

#include <torch/nn/modules/conv.h>
#include <torch/nn/modules/normalization.h>

namespace vela::neural {

/// Shapes shared by encoder and decoder layers.
struct HLayerOptions
{
    int64_t chin = 0;
    int64_t chout = 0;
    int64_t kernelSize = 8;
    int64_t stride = 4;
    int64_t normGroups = 1;
    bool empty = false; // only the first convolution: the time branch just before it merges
    bool freq = true; // convolves over frequencies (2-D, kernel along the frequency axis)
    bool dconv = true;
    bool norm = true;
    int64_t context = 0;
    bool pad = true;
    bool rewrite = true;
    double dconvCompress = 8;
    int64_t dconvDepth = 2;
    bool dconvLstm = false; // residual branches with a bidirectional LSTM
    bool dconvAttn = false; // and local attention
};

/// One encoder layer of either branch: strided convolution, norm, GELU, residual branches,
/// then a 1x1 (or context-wide) convolution and GLU.
class HEncLayerImpl : public torch::nn::Module
{
public:
    explicit HEncLayerImpl(const HLayerOptions& o);
    /// `inject`: the time branch's output added in once both branches have the same stride.
    torch::Tensor forward(torch::Tensor x, const torch::Tensor& inject = {});
    bool empty() const { return m_o.empty; }

private:
    torch::Tensor conv(const torch::Tensor& x);

    HLayerOptions m_o;
    int64_t m_pad;
    torch::nn::Conv1d m_conv1 {nullptr};
    torch::nn::Conv2d m_conv2 {nullptr};
    torch::nn::Conv1d m_rewrite1 {nullptr};
    torch::nn::Conv2d m_rewrite2 {nullptr};
    torch::nn::GroupNorm m_norm1 {nullptr};
    torch::nn::GroupNorm m_norm2 {nullptr};
    DConv m_dconv {nullptr};
};
TORCH_MODULE(HEncLayer);

} // namespace vela::neural
