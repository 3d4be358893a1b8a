// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/pimpl.h>

namespace vela::neural {

/// Normalisation of (B, T, C) sequences with a per-channel affine: a layer norm over C, or a
/// group norm over groups of C and all of T (the transformer's "group norm" option).
class ChannelLastNormImpl : public torch::nn::Module
{
public:
    /// groups == 0: layer norm.
    ChannelLastNormImpl(int64_t channels, int64_t groups);
    torch::Tensor forward(const torch::Tensor& x);

    torch::Tensor weight;
    torch::Tensor bias;

private:
    int64_t m_channels;
    int64_t m_groups;
};
TORCH_MODULE(ChannelLastNorm);

} // namespace vela::neural
