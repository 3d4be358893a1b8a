// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/scnet/SUlayer.h"

#include <torch/nn/modules/conv.h>

#include <cstdlib>

namespace vela::neural::scnet {

SUlayerImpl::SUlayerImpl(int64_t channelsIn, int64_t channelsOut, const std::vector<int64_t>& strides,
    const std::vector<int64_t>& kernels)
{
    // Each transposed convolution mirrors the SD layer's frequency-only kernel and stride for the
    // same band.
    for (size_t i = 0; i < strides.size(); ++i)
        convtrs->push_back(torch::nn::ConvTranspose2d(
            torch::nn::ConvTranspose2dOptions(channelsIn, channelsOut, {kernels[i], 1})
                .stride({strides[i], 1})));
    register_module("convtrs", convtrs);
}

torch::Tensor SUlayerImpl::forward(
    const torch::Tensor& x, const std::vector<int64_t>& lengths, const std::vector<int64_t>& originalLengths)
{
    std::vector<torch::Tensor> outputs;
    int64_t start = 0;
    for (size_t i = 0; i < convtrs->size(); ++i) {
        // Earlier bands take their recorded down-sampled lengths. The last band takes whatever
        // rows remain, so its cut ends exactly at the tensor's frequency size.
        const int64_t length = i + 1 < convtrs->size() ? lengths[i] : x.size(2) - start;
        const torch::Tensor out
            = convtrs[i]->as<torch::nn::ConvTranspose2d>()->forward(x.narrow(2, start, length));
        // Kernel 3 at stride 1 grows L bins to L + 2, so dist is 1 and L bins are kept. At stride
        // 4, 222 bins grow to 888 and an original of 887 gives dist 0.
        const int64_t dist = std::abs(originalLengths[i] - out.size(2)) / 2;
        // The kept length is the original bin count, limited by what remains after the offset.
        outputs.push_back(out.narrow(2, dist, std::min(originalLengths[i], out.size(2) - dist)));
        start += length;
    }
    // Joining the trimmed bands along frequency gives the bin count the SD layer received.
    return torch::cat(outputs, 2);
}

} // namespace vela::neural::scnet
