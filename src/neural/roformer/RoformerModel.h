// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/SeparationModel.h"
#include "neural/roformer/RoformerOptions.h"

#include <torch/types.h>

#include <memory>
#include <string>

namespace vela::neural {

class RoformerBase;

/// A Band-Split or Mel-Band RoFormer loaded from its checkpoint and YAML config, applied in
/// overlapping chunks. A one-stem model also yields the rest of the mix (mix minus its stem)
/// as a second source, named after the config's other instrument.
class RoformerModel : public SeparationModel, public std::enable_shared_from_this<RoformerModel>
{
public:
    /// Throws CheckpointError naming the file and the field or weight that does not fit.
    /// `numOverlap` > 0 replaces the config's inference.num_overlap.
    static std::shared_ptr<RoformerModel> load(const std::string& checkpoint, const std::string& config,
        RoformerOptions::Family family, int numOverlap = 0);
    ~RoformerModel() override;

    const RoformerOptions& options() const { return m_options; }
    /// Whether the attention layers have per-head output gates (decided by the checkpoint).
    bool hasGates() const { return m_gates; }

    const std::vector<std::string>& sources() const override { return m_sources; }
    int sampleRate() const override { return static_cast<int>(m_options.audioSampleRate); }
    int audioChannels() const override { return static_cast<int>(m_options.audioChannels()); }
    int64_t chunkFrames() const override { return m_options.chunkSize; }
    /// The Mel-Band model measured at 44 dB and more against float32 per stem, and twice as fast
    /// (full size, random weights; bench/README.md); the Band-Split model is not measured yet.
    bool bfloat16Accurate() const override { return m_options.family == RoformerOptions::Family::MelBand; }
    std::unique_ptr<ChunkedApply> makeApply(
        int64_t totalFrames, ChunkedApply::Sink sink, ChunkedApply::SegmentCallback onSegment) const override;

    /// The bare network: [batch, channels, samples] -> [batch, stems, channels, samples'] (the
    /// model's own stems, without the complement). Thread: any; the weights are only read.
    torch::Tensor forward(const torch::Tensor& audio) const;
    /// The network itself, for benchmarks that time its parts.
    const std::shared_ptr<RoformerBase>& network() const { return m_net; }

private:
    RoformerModel(RoformerOptions options, std::shared_ptr<RoformerBase> net, bool gates);

    RoformerOptions m_options;
    std::shared_ptr<RoformerBase> m_net;
    bool m_gates;
    std::vector<std::string> m_sources;
};

} // namespace vela::neural
