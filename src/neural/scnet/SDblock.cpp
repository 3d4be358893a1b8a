// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/scnet/SDblock.h"

#include <torch/torch.h>

namespace vela::neural::scnet {

SDblockImpl::SDblockImpl(int64_t channelsIn, int64_t channelsOut, const SCNetOptions& o)
{
    // The layer is registered as SDlayer and built from the three band lists.
    m_sdlayer = register_module(
        "SDlayer", SDlayer(channelsIn, channelsOut, o.band_SR, o.band_stride, o.band_kernel));
    // One convolution module is built per conv_depths entry and used with the band at the same
    // index, so fromConfig's three-entry check keeps bands and modules aligned.
    for (int64_t depth : o.conv_depths)
        conv_modules->push_back(ConvolutionModule(channelsOut, depth, o.compress, o.conv_kernel));
    register_module("conv_modules", conv_modules);
    globalconv = register_module(
        "globalconv", torch::nn::Conv2d(torch::nn::Conv2dOptions(channelsOut, channelsOut, 3).padding(1)));
}

SDblockImpl::Output SDblockImpl::forward(const torch::Tensor& input)
{
    Output out;
    // SDlayer fills originalLengths with each band's bin count before down-sampling.
    std::vector<torch::Tensor> bands = m_sdlayer->forward(input, out.originalLengths);
    for (size_t i = 0; i < bands.size(); ++i) {
        const torch::Tensor& band = bands[i];
        const int64_t b = band.size(0), c = band.size(1), f = band.size(2), t = band.size(3);
        // Each frequency row is one sequence over time for the 1-D convolutions.
        torch::Tensor rows = band.permute({0, 2, 1, 3}).reshape({-1, c, t});
        rows = conv_modules[i]->as<ConvolutionModule>()->forward(rows);
        // The rows are viewed back as (b, f, c, t) and permuted to (b, c, f, t), then GELU is
        // applied.
        bands[i] = torch::gelu(rows.view({b, f, c, t}).permute({0, 2, 1, 3}));
        // The bin count after down-sampling is what SUlayer uses to cut the joined tensor back
        // into bands.
        out.lengths.push_back(f);
    }
    // The bands are joined along frequency. The decoder's FusionLayer adds this tensor back at the
    // same level.
    out.skip = torch::cat(bands, 2);
    // A 3x3 convolution with padding 1 keeps the joined shape.
    out.x = globalconv(out.skip);
    return out;
}

} // namespace vela::neural::scnet
