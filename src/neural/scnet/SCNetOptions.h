// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vela::neural {
class YamlConfig;
}

namespace vela::neural::scnet {

/// The settings of an SCNet, named as in the model section of its YAML config (which are the
/// network's constructor arguments), plus the chunking of the audio and inference sections.
struct SCNetOptions
{
    std::vector<std::string> sources {"drums", "bass", "other", "vocals"};
    int64_t audio_channels = 2;
    std::vector<int64_t> dims {4, 32, 64, 128};
    int64_t nfft = 4096;
    int64_t hop_size = 1024;
    int64_t win_size = 4096;
    bool normalized = true;
    std::vector<double> band_SR {0.175, 0.392, 0.433};
    std::vector<int64_t> band_stride {1, 4, 16};
    std::vector<int64_t> band_kernel {3, 4, 16};
    std::vector<int64_t> conv_depths {3, 2, 1};
    int64_t compress = 4;
    int64_t conv_kernel = 3;
    int64_t num_dplayer = 6;
    int64_t expand = 1;

    int64_t chunk_size = 485100; // audio.chunk_size (or inference.chunk_size)
    int64_t sample_rate = 44100;
    int64_t num_overlap = 4;

    /// Reads the settings as the reference trainer does (the model section holds the network's
    /// arguments, defaults for those left out; the chunk from inference.chunk_size when given,
    /// else audio.chunk_size) and refuses those the network cannot be built from or no
    /// published model uses. Throws CheckpointError naming the file and the field.
    static SCNetOptions fromConfig(const YamlConfig& config);
};

} // namespace vela::neural::scnet
