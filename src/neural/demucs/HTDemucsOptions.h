// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela::neural {

/// The hyper-parameters of a hybrid transformer model, named as in the model files.
struct HTDemucsOptions
{
    std::vector<std::string> sources;
    int64_t audio_channels = 2;
    int64_t channels = 48;
    int64_t channels_time = 0; // 0: same as channels
    double growth = 2;
    int64_t nfft = 4096;
    bool cac = true;
    int64_t depth = 4;
    bool rewrite = true;
    double freq_emb = 0.2;
    double emb_scale = 10;
    int64_t kernel_size = 8;
    int64_t time_stride = 2;
    int64_t stride = 4;
    int64_t context = 1;
    int64_t context_enc = 0;
    int64_t norm_starts = 4;
    int64_t norm_groups = 4;
    int64_t dconv_mode = 1;
    int64_t dconv_depth = 2;
    double dconv_comp = 8;
    // Layers from this index on have an LSTM / local attention in their residual branches
    // (Demucs v3 models only).
    int64_t dconv_lstm = 1 << 20;
    int64_t dconv_attn = 1 << 20;
    int64_t bottom_channels = 0;
    int64_t t_layers = 5;
    double t_hidden_scale = 4.0;
    int64_t t_heads = 8;
    bool t_norm_in = true;
    int64_t t_norm_in_group = 0;
    int64_t t_group_norm = 0;
    bool t_norm_first = true;
    int64_t t_norm_out = 1;
    double t_max_period = 10000.0;
    bool t_layer_scale = true;
    bool t_gelu = true;
    double t_weight_pos_embed = 1.0;
    bool t_cross_first = false;
    int64_t samplerate = 44100;
    /// The segment in seconds as an exact fraction (the files store a Fraction or a number).
    int64_t segment_num = 10;
    int64_t segment_den = 1;
    bool use_train_segment = true;
    /// Demucs v3 (no transformer): the decoders start from zeros, so the deepest encoder output
    /// reaches them only through its skip connection.
    bool decode_from_zeros = false;

    /// int(segment * samplerate), computed exactly.
    int64_t trainingLength() const { return segment_num * samplerate / segment_den; }
    double segmentSeconds() const
    {
        return static_cast<double>(segment_num) / static_cast<double>(segment_den);
    }
};

} // namespace vela::neural
