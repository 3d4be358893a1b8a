// SPDX-License-Identifier: GPL-3.0-or-later
#include "neural/roformer/MelBandRoformer.h"

#include "neural/roformer/MaskEstimator.h"
#include "neural/roformer/MelBands.h"

#include <torch/torch.h>

namespace vela::neural {

MelBandRoformer::MelBandRoformer(const RoformerOptions& o, bool gates)
    : RoformerBase(o, gates)
{
    // Bands may overlap, so one bin can appear in two bands; compute throws std::invalid_argument
    // when a bin is in none.
    const MelBands bands = MelBands::compute(o.sample_rate, o.stft_n_fft, o.num_bands);
    const int64_t channels = o.audioChannels();
    std::vector<int64_t> rows;
    std::vector<int64_t> dimInputs;
    // One counter per folded spectrum row, where row = bin × channels + channel, as spectrum()
    // lays them out: in stereo, bin 3's second channel is row 7.
    std::vector<float> count((o.stft_n_fft / 2 + 1) * channels, 0.0f);
    for (const auto& band : bands.bins) {
        for (const int64_t f : band)
            for (int64_t s = 0; s < channels; ++s) {
                rows.push_back(f * channels + s);
                count[f * channels + s] += 1.0f;
            }
        // Each band's input width is its rows times two for the real and imaginary parts, e.g. a
        // 5-bin band in stereo gives 20.
        dimInputs.push_back(2 * static_cast<int64_t>(band.size()) * channels);
    }
    m_indices = torch::tensor(rows, torch::kLong);
    // Shaped to broadcast over the summed masks, which are [batch, stems, rows, time, 2].
    m_bandsPerRow = torch::tensor(count).view({1, 1, -1, 1, 1});
    band_split = register_module("band_split", BandSplit(o.dim, dimInputs));
    // The reference's MLP depth counts hidden layers here: depth + 1 linear layers.
    mask_estimators = register_module("mask_estimators", torch::nn::ModuleList());
    for (int64_t s = 0; s < o.num_stems; ++s)
        mask_estimators->push_back(
            MaskEstimator(o.dim, dimInputs, o.mask_estimator_depth + 1, o.mlp_expansion_factor));
}

torch::Tensor MelBandRoformer::forward(const torch::Tensor& audio)
{
    const torch::Tensor spec = spectrum(audio); // [b, (f s), t, 2]
    const int64_t batch = spec.size(0), rows = spec.size(1), time = spec.size(2);
    const int64_t picked = m_indices.size(0);
    // A row held by two bands is copied twice, so picked can exceed rows.
    const torch::Tensor x0 = spec.index_select(1, m_indices); // [b, k, t, 2]
    // Features per frame run row by row, real then imaginary, so each band's dimInputs slice is
    // consecutive in the order of m_indices.
    torch::Tensor x = band_split(x0.transpose(1, 2).reshape({batch, time, picked * 2}));
    x = runLayers(x);
    std::vector<torch::Tensor> masks;
    for (const auto& estimator : *mask_estimators)
        masks.push_back(estimator->as<MaskEstimatorImpl>()->forward(x));
    const int64_t stems = static_cast<int64_t>(masks.size());
    // [b, n, t, (k c)] -> [b, n, k, t, c], then summed per row of the spectrum and averaged.
    const torch::Tensor mask = torch::stack(masks, 1).view({batch, stems, time, picked, 2}).transpose(2, 3);
    const torch::Tensor summed
        = torch::zeros({batch, stems, rows, time, 2}).index_add_(2, m_indices, mask.contiguous());
    const torch::Tensor averaged = summed / m_bandsPerRow.clamp_min(1e-8);
    std::optional<int64_t> length;
    if (m_options.match_input_audio_length)
        length = audio.size(-1);
    return applyMasks(spec, averaged, length);
}

} // namespace vela::neural
