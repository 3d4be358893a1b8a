// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/mdx23c/TfcTdf.h"

namespace vela::neural::mdx23c {

TfcTdfImpl::TfcTdfImpl(int64_t inChannels, int64_t channels, int64_t blocks, int64_t freqs,
    int64_t bottleneck, const std::string& norm, const std::string& act)
{
    // Only block 0 takes `inChannels`. With `blocks` of 0 the list stays empty and forward returns
    // its input unchanged.
    for (int64_t i = 0; i < blocks; ++i) {
        m_blocks->push_back(
            TfcTdfBlock(i == 0 ? inChannels : channels, channels, freqs, bottleneck, norm, act));
    }
    register_module("blocks", m_blocks);
}

torch::Tensor TfcTdfImpl::forward(torch::Tensor x)
{
    // Blocks run in the order they were pushed, each output feeding the next block.
    for (const auto& block : *m_blocks)
        x = block->as<TfcTdfBlock>()->forward(x);
    return x;
}

} // namespace vela::neural::mdx23c
