// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/SeparationModel.h"
#include "neural/scnet/SCNet.h"

#include <memory>
#include <string>

namespace vela::neural::scnet {

/// A loaded SCNet, ready for inference. Immutable once loaded.
class SCNetModel : public SeparationModel, public std::enable_shared_from_this<SCNetModel>
{
public:
    /// Reads and checks the config, builds the network and loads every weight of the checkpoint
    /// strictly. Throws CheckpointError naming the file and the field or weight.
    /// `numOverlap` > 0 replaces the config's inference.num_overlap.
    static std::shared_ptr<SCNetModel> load(
        const std::string& checkpointPath, const std::string& configPath, int numOverlap = 0);

    const SCNetOptions& options() const { return m_options; }
    /// (batch, channels, frames) -> (batch, sources, channels, frames).
    /// Thread: any; the weights are only read.
    torch::Tensor forward(const torch::Tensor& chunk) const;

    const std::vector<std::string>& sources() const override { return m_options.sources; }
    int sampleRate() const override { return static_cast<int>(m_options.sample_rate); }
    int audioChannels() const override { return static_cast<int>(m_options.audio_channels); }
    int64_t chunkFrames() const override { return m_options.chunk_size; }
    /// Measured at the published XL IHF size: every source within 50 dB of float32, about half
    /// the CPU time.
    bool bfloat16Accurate() const override { return true; }
    std::unique_ptr<ChunkedApply> makeApply(
        int64_t totalFrames, ChunkedApply::Sink sink, ChunkedApply::SegmentCallback onSegment) const override;

private:
    SCNetModel(SCNetOptions options, SCNet net)
        : m_options(std::move(options))
        , m_net(std::move(net))
    {
    }

    SCNetOptions m_options;
    mutable SCNet m_net; // forward() only reads the weights
};

} // namespace vela::neural::scnet
