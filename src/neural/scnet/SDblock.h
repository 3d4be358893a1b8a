// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/scnet/ConvolutionModule.h"
#include "neural/scnet/SCNetOptions.h"
#include "neural/scnet/SDlayer.h"

#include <torch/nn/modules/conv.h>

namespace vela::neural::scnet {

/// One encoder level: sparse down-sampling, a convolution module per band, and a global 3x3
/// convolution over the bands joined again. Keeps what the decoder needs to undo it.
class SDblockImpl : public torch::nn::Module
{
public:
    SDblockImpl(int64_t channelsIn, int64_t channelsOut, const SCNetOptions& options);

    struct Output
    {
        torch::Tensor x, skip;
        std::vector<int64_t> lengths, originalLengths;
    };
    Output forward(const torch::Tensor& x);

private:
    SDlayer m_sdlayer {nullptr};
    torch::nn::ModuleList conv_modules;
    torch::nn::Conv2d globalconv {nullptr};
};
TORCH_MODULE(SDblock);

} // namespace vela::neural::scnet
