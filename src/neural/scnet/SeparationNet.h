// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <torch/nn/module.h>
#include <torch/nn/modules/container/modulelist.h>
#include <torch/nn/pimpl.h>

namespace vela::neural::scnet {

/// The dual-path layers, with a real FFT along time after every even layer and its inverse
/// after every odd one, so every second layer runs on the spectrum of the time axis.
class SeparationNetImpl : public torch::nn::Module
{
public:
    SeparationNetImpl(int64_t channels, int64_t expand, int64_t layers);
    /// Input (batch, channels, freq, time) with an even number of frames.
    torch::Tensor forward(torch::Tensor x);

private:
    torch::nn::ModuleList dp_modules;
    int64_t m_channels;
};
TORCH_MODULE(SeparationNet);

} // namespace vela::neural::scnet
