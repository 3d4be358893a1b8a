// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/SeparationModel.h"
#include "neural/mdx23c/TfcTdfNet.h"

#include <memory>
#include <string>

namespace vela::neural::mdx23c {

/// A loaded TFC-TDF v3 model, ready for inference. Immutable once loaded.
class MDX23CModel : public SeparationModel, public std::enable_shared_from_this<MDX23CModel>
{
public:
    /// Reads and checks the config, builds the network and loads every weight of the checkpoint
    /// strictly. Throws CheckpointError naming the file and the field or weight.
    /// `numOverlap` > 0 replaces the config's inference.num_overlap.
    static std::shared_ptr<MDX23CModel> load(
        const std::string& checkpointPath, const std::string& configPath, int numOverlap = 0);

    const MDX23COptions& options() const { return m_options; }
    /// (batch, channels, chunk_size) -> (batch, sources, channels, chunk_size).
    /// Thread: any; the weights are only read.
    torch::Tensor forward(const torch::Tensor& chunk) const;

    const std::vector<std::string>& sources() const override { return m_options.sources; }
    int sampleRate() const override { return static_cast<int>(m_options.sample_rate); }
    int audioChannels() const override { return static_cast<int>(m_options.num_channels); }
    int64_t chunkFrames() const override { return m_options.chunk_size; }
    std::unique_ptr<ChunkedApply> makeApply(
        int64_t totalFrames, ChunkedApply::Sink sink, ChunkedApply::SegmentCallback onSegment) const override;

private:
    MDX23CModel(MDX23COptions options, TfcTdfNet net)
        : m_options(std::move(options))
        , m_net(std::move(net))
    {
    }

    MDX23COptions m_options;
    mutable TfcTdfNet m_net; // forward() only reads the weights
};

} // namespace vela::neural::mdx23c
