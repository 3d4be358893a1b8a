// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/demucs/HTDemucsOptions.h"

#include <cstdint>

namespace vela::neural {
class YamlConfig;
}

namespace vela::neural::hdemucs {

/// A Demucs v3 hybrid model as the trainer's YAML config describes it (`model: hdemucs`, its
/// network under `hdemucs:`, sources, channels, rate and segment under `training:`).
struct HDemucsOptions
{
    /// The network: the hybrid layers without a transformer, decoding from zeros.
    HTDemucsOptions net;
    int64_t sample_rate = 44100; // training.samplerate
    int64_t chunk_size = 0; // training.samplerate * training.segment, as the trainer chunks it
    int64_t num_overlap = 4; // inference.num_overlap

    /// Reads the settings and refuses those the network cannot be built from or no published
    /// model uses. Throws CheckpointError naming the file and the field.
    static HDemucsOptions fromConfig(const YamlConfig& config);
};

} // namespace vela::neural::hdemucs
