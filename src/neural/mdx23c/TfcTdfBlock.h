// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/container/sequential.h>
#include <torch/nn/modules/conv.h>
#include <torch/nn/pimpl.h>

#include <string>

namespace vela::neural::mdx23c {

/// One time-frequency convolution block with its frequency-axis bottleneck (TDF) between two
/// 3x3 convolutions, plus a 1x1 shortcut. Input (batch, channels, time, freq).
class TfcTdfBlockImpl : public torch::nn::Module
{
public:
    TfcTdfBlockImpl(int64_t inChannels, int64_t channels, int64_t freqs, int64_t bottleneck,
        const std::string& norm, const std::string& act);
    torch::Tensor forward(const torch::Tensor& x);

private:
    torch::nn::Sequential tfc1, tdf, tfc2;
    torch::nn::Conv2d shortcut {nullptr};
};
TORCH_MODULE(TfcTdfBlock);

} // namespace vela::neural::mdx23c
