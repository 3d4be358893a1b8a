// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/mdx23c/TfcTdfBlock.h"

#include <torch/nn/modules/container/modulelist.h>

namespace vela::neural::mdx23c {

/// A run of TFC-TDF blocks at one scale; the first takes `inChannels`, the rest `channels`.
class TfcTdfImpl : public torch::nn::Module
{
public:
    TfcTdfImpl(int64_t inChannels, int64_t channels, int64_t blocks, int64_t freqs, int64_t bottleneck,
        const std::string& norm, const std::string& act);
    torch::Tensor forward(torch::Tensor x);

private:
    torch::nn::ModuleList m_blocks;
};
TORCH_MODULE(TfcTdf);

} // namespace vela::neural::mdx23c
