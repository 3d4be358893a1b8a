// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/container/sequential.h>
#include <torch/nn/pimpl.h>

#include <string>

namespace vela::neural::mdx23c {

/// Norm, activation and a strided convolution that shrinks (Downscale) or its transpose that
/// grows (Upscale) time and frequency by the configured scale.
class RescaleImpl : public torch::nn::Module
{
public:
    enum class Direction
    {
        Down,
        Up
    };
    RescaleImpl(Direction direction, int64_t inChannels, int64_t outChannels, int64_t scaleT, int64_t scaleF,
        const std::string& norm, const std::string& act);
    torch::Tensor forward(const torch::Tensor& x);

private:
    torch::nn::Sequential conv;
};
TORCH_MODULE(Rescale);

} // namespace vela::neural::mdx23c
