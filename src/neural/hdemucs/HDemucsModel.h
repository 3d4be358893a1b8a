// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/SeparationModel.h"
#include "neural/demucs/HTDemucs.h"
#include "neural/hdemucs/HDemucsOptions.h"

#include <memory>
#include <string>

namespace vela::neural::hdemucs {

/// A loaded Demucs v3 hybrid model (the trainer's `model: hdemucs`), ready for inference.
/// Immutable once loaded.
class HDemucsModel : public SeparationModel, public std::enable_shared_from_this<HDemucsModel>
{
public:
    /// Reads and checks the config, builds the network and loads every weight of the checkpoint
    /// strictly. Throws CheckpointError naming the file and the field or weight.
    /// `numOverlap` > 0 replaces the config's inference.num_overlap.
    static std::shared_ptr<HDemucsModel> load(
        const std::string& checkpointPath, const std::string& configPath, int numOverlap = 0);

    const HDemucsOptions& options() const { return m_options; }
    /// (batch, channels, length) -> (batch, sources, channels, length), any length.
    /// Thread: any; the weights are only read.
    torch::Tensor forward(const torch::Tensor& chunk) const;

    const std::vector<std::string>& sources() const override { return m_options.net.sources; }
    int sampleRate() const override { return static_cast<int>(m_options.sample_rate); }
    int audioChannels() const override { return static_cast<int>(m_options.net.audio_channels); }
    int64_t chunkFrames() const override { return m_options.chunk_size; }
    /// Chunks as the trainer applies its Demucs models: every chunk_size / num_overlap frames,
    /// no fades, the output averaged where chunks overlap.
    std::unique_ptr<ChunkedApply> makeApply(
        int64_t totalFrames, ChunkedApply::Sink sink, ChunkedApply::SegmentCallback onSegment) const override;

private:
    HDemucsModel(HDemucsOptions options, HTDemucs net)
        : m_options(std::move(options))
        , m_net(std::move(net))
    {
    }

    HDemucsOptions m_options;
    mutable HTDemucs m_net; // forward() only reads the weights
};

} // namespace vela::neural::hdemucs
