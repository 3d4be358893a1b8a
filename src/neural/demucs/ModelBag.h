// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "neural/SeparationModel.h"

#include <memory>
#include <string>
#include <vector>

namespace vela::neural {

class HTDemucsModel;

/// One separation model, or several whose outputs are averaged per source with a weight
/// matrix. Immutable once loaded, so one bag may be shared by several applies.
/// Thread: any; a loaded bag is safe to use from several threads at once.
class ModelBag : public SeparationModel, public std::enable_shared_from_this<ModelBag>
{
public:
    /// One checkpoint, or several for a bag; weights[model][source] as in the bag's description
    /// (empty = all 1). Every model of a bag must have the same sources, sample rate and
    /// channels. Throws CheckpointError.
    static std::shared_ptr<const ModelBag> load(
        const std::vector<std::string>& checkpointPaths, const std::vector<std::vector<float>>& weights = {});

    ~ModelBag() override;
    ModelBag(const ModelBag&) = delete;
    ModelBag& operator=(const ModelBag&) = delete;

    /// Source names in output order, e.g. drums, bass, other, vocals.
    const std::vector<std::string>& sources() const override;
    /// 44100 for every released model.
    int sampleRate() const override;
    /// 2 for every released model.
    int audioChannels() const override;
    /// Length of one model segment in seconds (the shortest of a bag's models).
    double segmentSeconds() const;
    int64_t chunkFrames() const override;
    /// htdemucs measured at 40.4 to 42.7 dB against float32 per stem, 1.6 times as fast (full size,
    /// random weights; bench/README.md).
    bool bfloat16Accurate() const override { return true; }
    /// A StreamingApply at the reference's overlap of 0.25.
    std::unique_ptr<ChunkedApply> makeApply(
        int64_t totalFrames, ChunkedApply::Sink sink, ChunkedApply::SegmentCallback onSegment) const override;

    /// Internal: the models and their weights, for StreamingApply.
    struct Member
    {
        std::shared_ptr<HTDemucsModel> model;
        std::vector<float> weights; // one per source
    };
    const std::vector<Member>& members() const;

private:
    ModelBag() = default;

    std::vector<Member> m_members;
    std::vector<std::string> m_sources;
    int m_sampleRate = 0;
    int m_audioChannels = 0;
    double m_segmentSeconds = 0;
};

} // namespace vela::neural
