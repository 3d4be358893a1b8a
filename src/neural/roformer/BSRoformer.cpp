// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/BSRoformer.h"

#include "neural/roformer/MaskEstimator.h"

#include <torch/torch.h>

namespace vela::neural {

BSRoformer::BSRoformer(const RoformerOptions& o, bool gates)
    : RoformerBase(o, gates)
{
    std::vector<int64_t> dimInputs;
    // Each band's input width is bins × audio channels × 2 for real and imaginary. A 4-bin band of
    // stereo gives 16.
    for (const int64_t f : o.freqs_per_bands)
        dimInputs.push_back(2 * f * o.audioChannels());
    band_split = register_module("band_split", BandSplit(o.dim, dimInputs));
    mask_estimators = register_module("mask_estimators", torch::nn::ModuleList());
    // One estimator per stem, each reading the same transformer features and producing a mask over
    // the whole spectrum.
    for (int64_t s = 0; s < o.num_stems; ++s)
        mask_estimators->push_back(
            MaskEstimator(o.dim, dimInputs, o.mask_estimator_depth, o.mlp_expansion_factor));
    final_norm = register_module("final_norm", RMSNorm(o.dim));
}

torch::Tensor BSRoformer::forward(const torch::Tensor& audio)
{
    const torch::Tensor spec = spectrum(audio); // [b, (f s), t, 2]
    const int64_t batch = spec.size(0), freqs = spec.size(1), time = spec.size(2);
    // Time is moved ahead of frequency so each frame's bins and real/imaginary pairs are
    // contiguous. The flattened width must equal the sum of `dimInputs`.
    torch::Tensor x = band_split(spec.transpose(1, 2).reshape({batch, time, freqs * 2}));
    // The shared transformer stack runs first, then one RMSNorm over its output before the
    // estimators.
    x = final_norm(runLayers(x));
    std::vector<torch::Tensor> masks;
    for (const auto& estimator : *mask_estimators)
        masks.push_back(estimator->as<MaskEstimatorImpl>()->forward(x));
    // [b, n, t, (f c)] -> [b, n, f, t, c]
    const torch::Tensor mask = torch::stack(masks, 1).view({batch, -1, time, freqs, 2}).transpose(2, 3);
    // The input's sample count goes along with the spectrum and masks.
    return applyMasks(spec, mask, audio.size(-1));
}

} // namespace vela::neural
