// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela::neural {

class YamlConfig;

/// The settings of a Band-Split or Mel-Band RoFormer, named as in the reference's config
/// (`model:` section) plus what the separator needs from `audio:`, `training:` and `inference:`.
struct RoformerOptions
{
    enum class Family
    {
        BandSplit, // bs_roformer
        MelBand // mel_band_roformer
    };

    Family family = Family::BandSplit;
    int64_t dim = 0;
    int64_t depth = 0;
    bool stereo = true;
    int64_t num_stems = 1;
    int64_t time_transformer_depth = 1;
    int64_t freq_transformer_depth = 1;
    int64_t linear_transformer_depth = 0;
    std::vector<int64_t> freqs_per_bands; // BandSplit
    int64_t num_bands = 60; // MelBand
    int64_t sample_rate = 44100; // MelBand: the filterbank's rate
    int64_t dim_head = 64;
    int64_t heads = 8;
    int64_t stft_n_fft = 2048;
    int64_t stft_hop_length = 512;
    int64_t stft_win_length = 2048;
    bool stft_normalized = false;
    bool zero_dc = true;
    int64_t mask_estimator_depth = 2;
    int64_t mlp_expansion_factor = 4;
    bool skip_connection = false;
    bool match_input_audio_length = false; // MelBand

    // Outside `model:`.
    int64_t audioSampleRate = 44100;
    int64_t chunkSize = 0;
    int64_t numOverlap = 2;
    std::vector<std::string> stems; // what the model computes, in order
    std::string complement; // the name of mix minus a one-stem model's stem; empty = none

    int64_t audioChannels() const { return stereo ? 2 : 1; }

    /// Reads and checks a config. `family` is the reference's model type. Throws CheckpointError
    /// naming the file and the field that does not fit.
    static RoformerOptions fromConfig(const YamlConfig& config, Family family);
};

} // namespace vela::neural
