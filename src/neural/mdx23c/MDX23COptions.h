// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela::neural {
class YamlConfig;
}

namespace vela::neural::mdx23c {

/// The settings of a TFC-TDF v3 network, named as in its YAML config (audio.*, model.*).
struct MDX23COptions
{
    // audio
    int64_t chunk_size = 261120;
    int64_t dim_f = 4096;
    int64_t hop_length = 1024;
    int64_t n_fft = 8192;
    int64_t num_channels = 2;
    int64_t sample_rate = 44100;
    // model
    std::string act = "gelu"; // gelu, relu, elu<alpha>
    int64_t bottleneck_factor = 4;
    int64_t growth = 128;
    std::string norm = "InstanceNorm"; // InstanceNorm, BatchNorm, GroupNorm<groups>, else none
    int64_t num_blocks_per_scale = 2;
    int64_t model_channels = 128; // model.num_channels
    int64_t num_scales = 5;
    int64_t num_subbands = 4;
    int64_t scale_t = 2; // model.scale[0]: along time
    int64_t scale_f = 2; // model.scale[1]: along frequency
    // training / inference
    std::vector<std::string> sources; // training.target_instrument, else training.instruments
    int64_t num_overlap = 4;

    /// Reads the settings as the reference trainer does (its chunk from inference.chunk_size
    /// when given, else audio.chunk_size) and refuses those the network cannot be built from or
    /// no published model uses. Throws CheckpointError naming the file and the field.
    static MDX23COptions fromConfig(const YamlConfig& config);
};

} // namespace vela::neural::mdx23c
