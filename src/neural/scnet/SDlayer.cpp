// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/scnet/SDlayer.h"

#include "neural/scnet/BandSplit.h"

#include <torch/nn/modules/conv.h>

namespace vela::neural::scnet {

// The proportions, strides and kernels are stored because forward recomputes the splits from each
// input's own bin count.
SDlayerImpl::SDlayerImpl(int64_t channelsIn, int64_t channelsOut, const std::vector<double>& proportions,
    const std::vector<int64_t>& strides, const std::vector<int64_t>& kernels)
    : m_proportions(proportions)
    , m_strides(strides)
    , m_kernels(kernels)
{
    // A (kernel, 1) kernel with stride (stride, 1) convolves along frequency only and leaves the
    // time axis untouched.
    for (size_t i = 0; i < strides.size(); ++i)
        convs->push_back(torch::nn::Conv2d(
            torch::nn::Conv2dOptions(channelsIn, channelsOut, {kernels[i], 1}).stride({strides[i], 1})));
    register_module("convs", convs);
}

std::vector<torch::Tensor> SDlayerImpl::forward(const torch::Tensor& x, std::vector<int64_t>& originalLengths)
{
    // The splits come from the incoming frequency size, so each encoder level cuts its own,
    // smaller bin count.
    const auto splits = bandSplits(x.size(2), m_proportions);
    std::vector<torch::Tensor> out;
    // Cleared because the same vector can be passed in again, and the results must hold exactly
    // one length per band.
    originalLengths.clear();
    for (size_t i = 0; i < splits.size(); ++i) {
        const auto [start, end] = splits[i];
        const int64_t length = end - start;
        originalLengths.push_back(length);
        const int64_t stride = m_strides[i];
        // Stride 1 keeps the length ("same" padding); a larger stride pads up to a multiple.
        const int64_t total = stride == 1 ? m_kernels[i] - 1 : (stride - length % stride) % stride;
        // An odd total puts the extra bin on the high-frequency side.
        const int64_t left = total / 2;
        const torch::Tensor band
            = torch::constant_pad_nd(x.narrow(2, start, length), {0, 0, left, total - left});
        out.push_back(convs[i]->as<torch::nn::Conv2d>()->forward(band));
    }
    return out;
}

} // namespace vela::neural::scnet
