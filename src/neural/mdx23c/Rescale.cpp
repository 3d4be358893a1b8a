// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/mdx23c/Rescale.h"

#include "neural/mdx23c/NormAct.h"

#include <torch/nn/modules/conv.h>

namespace vela::neural::mdx23c {

// Norm and activation run over the input width before the scale change, so they occupy steps 0 and
// 1 of `conv` and the convolution is step 2.
RescaleImpl::RescaleImpl(Direction direction, int64_t inChannels, int64_t outChannels, int64_t scaleT,
    int64_t scaleF, const std::string& norm, const std::string& act)
{
    appendNorm(conv, norm, inChannels);
    appendAct(conv, act);
    // The kernel equals the stride, so the windows never overlap. With scale {2, 2}, Down turns
    // 256 frames × 64 bins into 128 × 32 (any remainder is dropped), and Up turns 128 × 32 back
    // into 256 × 64.
    const std::vector<int64_t> scale {scaleT, scaleF};
    if (direction == Direction::Down)
        conv->push_back(torch::nn::Conv2d(
            torch::nn::Conv2dOptions(inChannels, outChannels, scale).stride(scale).bias(false)));
    else
        conv->push_back(torch::nn::ConvTranspose2d(
            torch::nn::ConvTranspose2dOptions(inChannels, outChannels, scale).stride(scale).bias(false)));
    register_module("conv", conv);
}

torch::Tensor RescaleImpl::forward(const torch::Tensor& x)
{
    // Through runSequence, the activation may work in place on the norm's output while `x` itself
    // stays unchanged.
    return runSequence(conv, x);
}

} // namespace vela::neural::mdx23c
